#include "meetings/meetings_repo.hh"

namespace qv::meetings {
namespace {

constexpr const char* kMeetingCols =
    "id, title, meeting_type, body_name, status, status_before_publish, is_public, scheduled_start, location, "
    "document_id, created_at, updated_at, published_at";

Meeting read_meeting(Stmt& st) {
  Meeting m;
  m.id = st.integer(0);
  m.title = st.text(1);
  m.meeting_type = st.text(2);
  m.body_name = st.opt_text(3);
  m.status = st.text(4);
  m.status_before_publish = st.opt_text(5);
  m.is_public = st.integer(6) != 0;
  m.scheduled_start = st.opt_text(7);
  m.location = st.opt_text(8);
  m.document_id = st.opt_text(9);
  m.created_at = st.text(10);
  m.updated_at = st.text(11);
  m.published_at = st.opt_text(12);
  return m;
}

constexpr const char* kAttendeeCols = "id, meeting_id, name, title, role, attendance";

Attendee read_attendee(Stmt& st) {
  return Attendee{st.integer(0), st.integer(1), st.text(2), st.opt_text(3), st.text(4), st.opt_text(5)};
}

constexpr const char* kAgendaCols =
    "id, meeting_id, title, item_type, item_number, sort_order, video_timestamp, description";

AgendaItem read_agenda_item(Stmt& st) {
  AgendaItem i;
  i.id = st.integer(0);
  i.meeting_id = st.integer(1);
  i.title = st.text(2);
  i.item_type = st.text(3);
  if (auto n = st.opt_text(4)) i.item_number = json::parse(*n, nullptr, false);
  if (i.item_number.is_discarded()) i.item_number = nullptr;
  i.sort_order = st.integer(5);
  if (!st.is_null(6)) i.video_timestamp = st.real(6);
  i.description = st.opt_text(7);
  return i;
}

std::optional<std::string> item_number_text(const json& n) {
  if (n.is_null()) return std::nullopt;
  return n.dump();
}

constexpr const char* kMotionCols =
    "id, meeting_id, agenda_item_id, motion_text, moved_by, seconded_by, status, created_at, decided_at";

Motion read_motion(Stmt& st) {
  Motion m;
  m.id = st.integer(0);
  m.meeting_id = st.integer(1);
  if (!st.is_null(2)) m.agenda_item_id = st.integer(2);
  m.motion_text = st.text(3);
  m.moved_by = st.opt_text(4);
  m.seconded_by = st.opt_text(5);
  m.status = st.text(6);
  m.created_at = st.text(7);
  m.decided_at = st.opt_text(8);
  return m;
}

std::string sql(const char* head, const char* cols, const char* tail) {
  return std::string(head) + cols + tail;
}

}  // namespace

std::vector<Meeting> MeetingsRepo::list(const MeetingFilter& f) {
  std::string q = sql("SELECT ", kMeetingCols, " FROM meetings WHERE 1");
  std::vector<std::string> args;
  auto where = [&](const char* clause, const std::optional<std::string>& v) {
    if (!v) return;
    q += clause;
    args.push_back(*v);
  };
  where(" AND status = ?", f.status);
  where(" AND meeting_type = ?", f.meeting_type);
  where(" AND body_name = ?", f.body_name);
  // substr rather than LIKE, so a prefix is matched as text whatever it holds
  if (f.start_prefix) {
    q += " AND substr(scheduled_start, 1, length(?)) = ?";
    args.push_back(*f.start_prefix);
    args.push_back(*f.start_prefix);
  }
  q += f.oldest_first ? " ORDER BY scheduled_start IS NULL, scheduled_start, id"
                      : " ORDER BY scheduled_start IS NOT NULL, scheduled_start DESC, id DESC";
  auto l = db_.lock();
  Stmt st(db_.raw(), q);
  for (size_t i = 0; i < args.size(); ++i) st.bind(static_cast<int>(i + 1), args[i]);
  std::vector<Meeting> out;
  while (st.step()) out.push_back(read_meeting(st));
  return out;
}

std::optional<Meeting> MeetingsRepo::get(int64_t id) {
  auto l = db_.lock();
  Stmt st(db_.raw(), sql("SELECT ", kMeetingCols, " FROM meetings WHERE id = ?"));
  st.bind(1, id);
  if (!st.step()) return std::nullopt;
  return read_meeting(st);
}

void MeetingsRepo::insert(Meeting& m) {
  auto l = db_.lock();
  Stmt st(db_.raw(),
          "INSERT INTO meetings (title, meeting_type, body_name, status, status_before_publish, is_public, "
          "scheduled_start, location, document_id, created_at, updated_at, published_at) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  st.bind(1, m.title).bind(2, m.meeting_type).bind(3, m.body_name).bind(4, m.status).bind(5, m.status_before_publish);
  st.bind(6, m.is_public ? 1 : 0).bind(7, m.scheduled_start).bind(8, m.location).bind(9, m.document_id);
  st.bind(10, m.created_at).bind(11, m.updated_at).bind(12, m.published_at);
  st.run();
  m.id = sqlite3_last_insert_rowid(db_.raw());
}

void MeetingsRepo::update(const Meeting& m) {
  auto l = db_.lock();
  Stmt st(db_.raw(),
          "UPDATE meetings SET title = ?, meeting_type = ?, body_name = ?, status = ?, status_before_publish = ?, "
          "is_public = ?, scheduled_start = ?, location = ?, document_id = ?, updated_at = ?, published_at = ? "
          "WHERE id = ?");
  st.bind(1, m.title).bind(2, m.meeting_type).bind(3, m.body_name).bind(4, m.status).bind(5, m.status_before_publish);
  st.bind(6, m.is_public ? 1 : 0).bind(7, m.scheduled_start).bind(8, m.location).bind(9, m.document_id);
  st.bind(10, m.updated_at).bind(11, m.published_at).bind(12, m.id);
  st.run();
}

bool MeetingsRepo::remove(int64_t id) {
  auto l = db_.lock();
  Stmt st(db_.raw(), "DELETE FROM meetings WHERE id = ?");
  st.bind(1, id).run();
  return sqlite3_changes(db_.raw()) > 0;
}

std::vector<std::string> MeetingsRepo::body_names(const std::optional<std::string>& status) {
  auto l = db_.lock();
  Stmt st(db_.raw(),
          "SELECT DISTINCT body_name FROM meetings WHERE body_name IS NOT NULL AND body_name != '' "
          "AND (?1 IS NULL OR status = ?1) ORDER BY body_name");
  st.bind(1, status);
  std::vector<std::string> out;
  while (st.step()) out.push_back(st.text(0));
  return out;
}

std::vector<Attendee> MeetingsRepo::attendees(int64_t meeting_id) {
  auto l = db_.lock();
  Stmt st(db_.raw(), sql("SELECT ", kAttendeeCols, " FROM meeting_attendees WHERE meeting_id = ? ORDER BY id"));
  st.bind(1, meeting_id);
  std::vector<Attendee> out;
  while (st.step()) out.push_back(read_attendee(st));
  return out;
}

std::optional<Attendee> MeetingsRepo::attendee(int64_t meeting_id, int64_t id) {
  auto l = db_.lock();
  Stmt st(db_.raw(), sql("SELECT ", kAttendeeCols, " FROM meeting_attendees WHERE meeting_id = ? AND id = ?"));
  st.bind(1, meeting_id).bind(2, id);
  if (!st.step()) return std::nullopt;
  return read_attendee(st);
}

void MeetingsRepo::insert(Attendee& a) {
  auto l = db_.lock();
  Stmt st(db_.raw(),
          "INSERT INTO meeting_attendees (meeting_id, name, title, role, attendance) VALUES (?, ?, ?, ?, ?)");
  st.bind(1, a.meeting_id).bind(2, a.name).bind(3, a.title).bind(4, a.role).bind(5, a.attendance).run();
  a.id = sqlite3_last_insert_rowid(db_.raw());
}

void MeetingsRepo::update(const Attendee& a) {
  auto l = db_.lock();
  Stmt st(db_.raw(), "UPDATE meeting_attendees SET name = ?, title = ?, role = ?, attendance = ? WHERE id = ?");
  st.bind(1, a.name).bind(2, a.title).bind(3, a.role).bind(4, a.attendance).bind(5, a.id).run();
}

bool MeetingsRepo::remove_attendee(int64_t meeting_id, int64_t id) {
  auto l = db_.lock();
  Stmt st(db_.raw(), "DELETE FROM meeting_attendees WHERE meeting_id = ? AND id = ?");
  st.bind(1, meeting_id).bind(2, id).run();
  return sqlite3_changes(db_.raw()) > 0;
}

Quorum MeetingsRepo::quorum(int64_t meeting_id) {
  auto l = db_.lock();
  Stmt st(db_.raw(),
          "SELECT count(*), coalesce(sum(attendance IN ('present', 'late', 'remote')), 0) "
          "FROM meeting_attendees WHERE meeting_id = ?");
  st.bind(1, meeting_id);
  st.step();
  return Quorum{static_cast<int>(st.integer(1)), static_cast<int>(st.integer(0))};
}

std::vector<AgendaItem> MeetingsRepo::agenda(int64_t meeting_id) {
  auto l = db_.lock();
  Stmt st(db_.raw(),
          sql("SELECT ", kAgendaCols, " FROM meeting_agenda_items WHERE meeting_id = ? ORDER BY sort_order, id"));
  st.bind(1, meeting_id);
  std::vector<AgendaItem> out;
  while (st.step()) out.push_back(read_agenda_item(st));
  return out;
}

std::optional<AgendaItem> MeetingsRepo::agenda_item(int64_t meeting_id, int64_t id) {
  auto l = db_.lock();
  Stmt st(db_.raw(), sql("SELECT ", kAgendaCols, " FROM meeting_agenda_items WHERE meeting_id = ? AND id = ?"));
  st.bind(1, meeting_id).bind(2, id);
  if (!st.step()) return std::nullopt;
  return read_agenda_item(st);
}

int64_t MeetingsRepo::agenda_count(int64_t meeting_id) {
  auto l = db_.lock();
  Stmt st(db_.raw(), "SELECT count(*) FROM meeting_agenda_items WHERE meeting_id = ?");
  st.bind(1, meeting_id);
  st.step();
  return st.integer(0);
}

void MeetingsRepo::insert(AgendaItem& i) {
  auto l = db_.lock();
  Stmt st(db_.raw(),
          "INSERT INTO meeting_agenda_items (meeting_id, title, item_type, item_number, sort_order, "
          "video_timestamp, description) VALUES (?, ?, ?, ?, ?, ?, ?)");
  st.bind(1, i.meeting_id).bind(2, i.title).bind(3, i.item_type).bind(4, item_number_text(i.item_number));
  st.bind(5, i.sort_order).bind(6, i.video_timestamp).bind(7, i.description).run();
  i.id = sqlite3_last_insert_rowid(db_.raw());
}

void MeetingsRepo::update(const AgendaItem& i) {
  auto l = db_.lock();
  Stmt st(db_.raw(),
          "UPDATE meeting_agenda_items SET title = ?, item_type = ?, item_number = ?, sort_order = ?, "
          "video_timestamp = ?, description = ? WHERE id = ?");
  st.bind(1, i.title).bind(2, i.item_type).bind(3, item_number_text(i.item_number)).bind(4, i.sort_order);
  st.bind(5, i.video_timestamp).bind(6, i.description).bind(7, i.id).run();
}

bool MeetingsRepo::remove_agenda_item(int64_t meeting_id, int64_t id) {
  auto l = db_.lock();
  Stmt st(db_.raw(), "DELETE FROM meeting_agenda_items WHERE meeting_id = ? AND id = ?");
  st.bind(1, meeting_id).bind(2, id).run();
  return sqlite3_changes(db_.raw()) > 0;
}

std::vector<Motion> MeetingsRepo::motions(int64_t meeting_id) {
  auto l = db_.lock();
  Stmt st(db_.raw(), sql("SELECT ", kMotionCols, " FROM meeting_motions WHERE meeting_id = ? ORDER BY id"));
  st.bind(1, meeting_id);
  std::vector<Motion> out;
  while (st.step()) out.push_back(read_motion(st));
  return out;
}

std::optional<Motion> MeetingsRepo::motion(int64_t meeting_id, int64_t id) {
  auto l = db_.lock();
  Stmt st(db_.raw(), sql("SELECT ", kMotionCols, " FROM meeting_motions WHERE meeting_id = ? AND id = ?"));
  st.bind(1, meeting_id).bind(2, id);
  if (!st.step()) return std::nullopt;
  return read_motion(st);
}

void MeetingsRepo::insert(Motion& m) {
  auto l = db_.lock();
  Stmt st(db_.raw(),
          "INSERT INTO meeting_motions (meeting_id, agenda_item_id, motion_text, moved_by, seconded_by, status, "
          "created_at, decided_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  st.bind(1, m.meeting_id).bind(2, m.agenda_item_id).bind(3, m.motion_text).bind(4, m.moved_by);
  st.bind(5, m.seconded_by).bind(6, m.status).bind(7, m.created_at).bind(8, m.decided_at).run();
  m.id = sqlite3_last_insert_rowid(db_.raw());
}

void MeetingsRepo::update(const Motion& m) {
  auto l = db_.lock();
  Stmt st(db_.raw(),
          "UPDATE meeting_motions SET agenda_item_id = ?, motion_text = ?, moved_by = ?, seconded_by = ?, "
          "status = ?, decided_at = ? WHERE id = ?");
  st.bind(1, m.agenda_item_id).bind(2, m.motion_text).bind(3, m.moved_by).bind(4, m.seconded_by);
  st.bind(5, m.status).bind(6, m.decided_at).bind(7, m.id).run();
}

Tally MeetingsRepo::tally(int64_t motion_id) {
  auto l = db_.lock();
  Stmt st(db_.raw(), "SELECT vote FROM meeting_votes WHERE motion_id = ?");
  st.bind(1, motion_id);
  Tally t;
  while (st.step()) t.add(st.text(0));
  return t;
}

std::vector<int64_t> MeetingsRepo::motions_voted_by(int64_t attendee_id) {
  auto l = db_.lock();
  Stmt st(db_.raw(), "SELECT motion_id FROM meeting_votes WHERE attendee_id = ? ORDER BY motion_id");
  st.bind(1, attendee_id);
  std::vector<int64_t> out;
  while (st.step()) out.push_back(st.integer(0));
  return out;
}

std::vector<Vote> MeetingsRepo::votes(int64_t motion_id) {
  auto l = db_.lock();
  Stmt st(db_.raw(),
          "SELECT v.motion_id, v.attendee_id, a.name, v.vote FROM meeting_votes v "
          "JOIN meeting_attendees a ON a.id = v.attendee_id WHERE v.motion_id = ? ORDER BY v.attendee_id");
  st.bind(1, motion_id);
  std::vector<Vote> out;
  while (st.step()) out.push_back(Vote{st.integer(0), st.integer(1), st.text(2), st.text(3)});
  return out;
}

void MeetingsRepo::put_vote(int64_t motion_id, int64_t attendee_id, const std::string& vote, const std::string& at) {
  auto l = db_.lock();
  Stmt st(db_.raw(),
          "INSERT INTO meeting_votes (motion_id, attendee_id, vote, recorded_at) VALUES (?, ?, ?, ?) "
          "ON CONFLICT (motion_id, attendee_id) DO UPDATE SET vote = excluded.vote, recorded_at = excluded.recorded_at");
  st.bind(1, motion_id).bind(2, attendee_id).bind(3, vote).bind(4, at).run();
}

}  // namespace qv::meetings
