#include "meetings/meetings_repo.hh"

namespace qv::meetings {
namespace {

constexpr const char* kMeetingCols =
    "id, title, meeting_type, body_name, status, status_before_publish, is_public, scheduled_start, location, "
    "document_id, created_at, updated_at, published_at, called_to_order_at, adjourned_at";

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
  m.called_to_order_at = st.opt_text(13);
  m.adjourned_at = st.opt_text(14);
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

std::string sql(const char* head, const char* cols, const char* tail) { return std::string(head) + cols + tail; }

// Every row of a query with the given parameters, each made by read.
template <typename Read, typename... Args>
auto all_rows(Database& db, const std::string& q, Read read, const Args&... args) {
  auto l = db.lock();
  Stmt st(db.raw(), q);
  int i = 0;
  (st.bind(++i, args), ...);
  std::vector<decltype(read(st))> out;
  while (st.step()) out.push_back(read(st));
  return out;
}

template <typename Read, typename... Args>
auto first_row(Database& db, const std::string& q, Read read, const Args&... args) {
  auto rows = all_rows(db, q + " LIMIT 1", read, args...);
  return rows.empty() ? std::nullopt : std::optional(std::move(rows.front()));
}

// Runs a statement with the given parameters; the id of the row it inserted, if it did.
template <typename... Args>
int64_t run(Database& db, const std::string& q, const Args&... args) {
  auto l = db.lock();
  Stmt st(db.raw(), q);
  int i = 0;
  (st.bind(++i, args), ...);
  st.run();
  return sqlite3_last_insert_rowid(db.raw());
}

// Deletes one row of a meeting's table; false when the meeting has no such row.
bool remove_of_meeting(Database& db, const char* table, int64_t meeting_id, int64_t id) {
  auto l = db.lock();
  run(db, std::string("DELETE FROM ") + table + " WHERE meeting_id = ? AND id = ?", meeting_id, id);
  return sqlite3_changes(db.raw()) > 0;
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
  return first_row(db_, sql("SELECT ", kMeetingCols, " FROM meetings WHERE id = ?"), read_meeting, id);
}

void MeetingsRepo::insert(Meeting& m) {
  m.id = run(db_,
             "INSERT INTO meetings (title, meeting_type, body_name, status, status_before_publish, is_public, "
             "scheduled_start, location, document_id, created_at, updated_at, published_at, called_to_order_at, "
             "adjourned_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
             m.title, m.meeting_type, m.body_name, m.status, m.status_before_publish, m.is_public ? 1 : 0,
             m.scheduled_start, m.location, m.document_id, m.created_at, m.updated_at, m.published_at,
             m.called_to_order_at, m.adjourned_at);
}

void MeetingsRepo::update(const Meeting& m) {
  run(db_,
      "UPDATE meetings SET title = ?, meeting_type = ?, body_name = ?, status = ?, status_before_publish = ?, "
      "is_public = ?, scheduled_start = ?, location = ?, document_id = ?, updated_at = ?, published_at = ?, "
      "called_to_order_at = ?, adjourned_at = ? WHERE id = ?",
      m.title, m.meeting_type, m.body_name, m.status, m.status_before_publish, m.is_public ? 1 : 0, m.scheduled_start,
      m.location, m.document_id, m.updated_at, m.published_at, m.called_to_order_at, m.adjourned_at, m.id);
}

bool MeetingsRepo::remove(int64_t id) {
  auto l = db_.lock();
  run(db_, "DELETE FROM meetings WHERE id = ?", id);
  return sqlite3_changes(db_.raw()) > 0;
}

std::vector<std::string> MeetingsRepo::body_names(const std::optional<std::string>& status) {
  return all_rows(
      db_,
      "SELECT DISTINCT body_name FROM meetings WHERE body_name IS NOT NULL AND body_name != '' "
      "AND (?1 IS NULL OR status = ?1) ORDER BY body_name",
      [](Stmt& st) { return st.text(0); }, status);
}

std::vector<Attendee> MeetingsRepo::attendees(int64_t meeting_id) {
  return all_rows(db_, sql("SELECT ", kAttendeeCols, " FROM meeting_attendees WHERE meeting_id = ? ORDER BY id"),
                  read_attendee, meeting_id);
}

std::optional<Attendee> MeetingsRepo::attendee(int64_t meeting_id, int64_t id) {
  return first_row(db_, sql("SELECT ", kAttendeeCols, " FROM meeting_attendees WHERE meeting_id = ? AND id = ?"),
                   read_attendee, meeting_id, id);
}

void MeetingsRepo::insert(Attendee& a) {
  a.id = run(db_, "INSERT INTO meeting_attendees (meeting_id, name, title, role, attendance) VALUES (?, ?, ?, ?, ?)",
             a.meeting_id, a.name, a.title, a.role, a.attendance);
}

void MeetingsRepo::update(const Attendee& a) {
  run(db_, "UPDATE meeting_attendees SET name = ?, title = ?, role = ?, attendance = ? WHERE id = ?", a.name, a.title,
      a.role, a.attendance, a.id);
}

bool MeetingsRepo::remove_attendee(int64_t meeting_id, int64_t id) {
  return remove_of_meeting(db_, "meeting_attendees", meeting_id, id);
}

Quorum MeetingsRepo::quorum(int64_t meeting_id) {
  return *first_row(
      db_,
      "SELECT count(*), coalesce(sum(attendance IN ('present', 'late', 'remote')), 0) "
      "FROM meeting_attendees WHERE meeting_id = ?",
      [](Stmt& st) {
        return Quorum{static_cast<int>(st.integer(1)), static_cast<int>(st.integer(0))};
      },
      meeting_id);
}

std::vector<AgendaItem> MeetingsRepo::agenda(int64_t meeting_id) {
  return all_rows(
      db_, sql("SELECT ", kAgendaCols, " FROM meeting_agenda_items WHERE meeting_id = ? ORDER BY sort_order, id"),
      read_agenda_item, meeting_id);
}

std::optional<AgendaItem> MeetingsRepo::agenda_item(int64_t meeting_id, int64_t id) {
  return first_row(db_, sql("SELECT ", kAgendaCols, " FROM meeting_agenda_items WHERE meeting_id = ? AND id = ?"),
                   read_agenda_item, meeting_id, id);
}

int64_t MeetingsRepo::agenda_count(int64_t meeting_id) {
  return *first_row(
      db_, "SELECT count(*) FROM meeting_agenda_items WHERE meeting_id = ?", [](Stmt& st) { return st.integer(0); },
      meeting_id);
}

void MeetingsRepo::insert(AgendaItem& i) {
  i.id = run(db_,
             "INSERT INTO meeting_agenda_items (meeting_id, title, item_type, item_number, sort_order, "
             "video_timestamp, description) VALUES (?, ?, ?, ?, ?, ?, ?)",
             i.meeting_id, i.title, i.item_type, item_number_text(i.item_number), i.sort_order, i.video_timestamp,
             i.description);
}

void MeetingsRepo::update(const AgendaItem& i) {
  run(db_,
      "UPDATE meeting_agenda_items SET title = ?, item_type = ?, item_number = ?, sort_order = ?, "
      "video_timestamp = ?, description = ? WHERE id = ?",
      i.title, i.item_type, item_number_text(i.item_number), i.sort_order, i.video_timestamp, i.description, i.id);
}

bool MeetingsRepo::remove_agenda_item(int64_t meeting_id, int64_t id) {
  return remove_of_meeting(db_, "meeting_agenda_items", meeting_id, id);
}

std::vector<Motion> MeetingsRepo::motions(int64_t meeting_id) {
  return all_rows(db_, sql("SELECT ", kMotionCols, " FROM meeting_motions WHERE meeting_id = ? ORDER BY id"),
                  read_motion, meeting_id);
}

std::optional<Motion> MeetingsRepo::motion(int64_t meeting_id, int64_t id) {
  return first_row(db_, sql("SELECT ", kMotionCols, " FROM meeting_motions WHERE meeting_id = ? AND id = ?"),
                   read_motion, meeting_id, id);
}

void MeetingsRepo::insert(Motion& m) {
  m.id = run(db_,
             "INSERT INTO meeting_motions (meeting_id, agenda_item_id, motion_text, moved_by, seconded_by, status, "
             "created_at, decided_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
             m.meeting_id, m.agenda_item_id, m.motion_text, m.moved_by, m.seconded_by, m.status, m.created_at,
             m.decided_at);
}

void MeetingsRepo::update(const Motion& m) {
  run(db_,
      "UPDATE meeting_motions SET agenda_item_id = ?, motion_text = ?, moved_by = ?, seconded_by = ?, status = ?, "
      "decided_at = ? WHERE id = ?",
      m.agenda_item_id, m.motion_text, m.moved_by, m.seconded_by, m.status, m.decided_at, m.id);
}

Tally MeetingsRepo::tally(int64_t motion_id) {
  Tally t;
  for (const auto& vote : all_rows(
           db_, "SELECT vote FROM meeting_votes WHERE motion_id = ?", [](Stmt& st) { return st.text(0); }, motion_id))
    t.add(vote);
  return t;
}

std::vector<int64_t> MeetingsRepo::motions_voted_by(int64_t attendee_id) {
  return all_rows(
      db_, "SELECT motion_id FROM meeting_votes WHERE attendee_id = ? ORDER BY motion_id",
      [](Stmt& st) { return st.integer(0); }, attendee_id);
}

std::vector<Vote> MeetingsRepo::votes(int64_t motion_id) {
  return all_rows(
      db_,
      "SELECT v.motion_id, v.attendee_id, a.name, v.vote FROM meeting_votes v "
      "JOIN meeting_attendees a ON a.id = v.attendee_id WHERE v.motion_id = ? ORDER BY v.attendee_id",
      [](Stmt& st) {
        return Vote{st.integer(0), st.integer(1), st.text(2), st.text(3)};
      },
      motion_id);
}

void MeetingsRepo::put_vote(int64_t motion_id, int64_t attendee_id, const std::string& vote, const std::string& at) {
  run(db_,
      "INSERT INTO meeting_votes (motion_id, attendee_id, vote, recorded_at) VALUES (?, ?, ?, ?) "
      "ON CONFLICT (motion_id, attendee_id) DO UPDATE SET vote = excluded.vote, recorded_at = excluded.recorded_at",
      motion_id, attendee_id, vote, at);
}

}  // namespace qv::meetings
