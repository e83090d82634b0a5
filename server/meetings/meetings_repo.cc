/*
 * Maps meetings and the records under them to SQL rows and back. Column tables pair each selected
 * expression with a struct field, and the query helpers use them both to write the SELECT list and
 * to fill the records. Writes name their columns by hand. The full meeting list is also kept
 * rendered as JSON: list_snapshot builds it on demand, and each write to the meetings table drops
 * it through changed(). That cached state is guarded by the database lock, which the meeting
 * writes hold across both the SQL and the drop.
 */
#include "meetings/meetings_repo.hh"

#include "core/ids.hh"
#include "core/text.hh"
#include "db/query.hh"

namespace qv::meetings {
namespace {

// A new meeting column has to be added here, in the INSERT and, if it can change, in the UPDATE,
// whose column lists are separate.
const Columns<Meeting> kMeeting{
    {"id", &Meeting::id},
    {"title", &Meeting::title},
    {"meeting_type", &Meeting::meeting_type},
    {"body_name", &Meeting::body_name},
    {"status", &Meeting::status},
    {"status_before_publish", &Meeting::status_before_publish},
    {"is_public", &Meeting::is_public},
    {"scheduled_start", &Meeting::scheduled_start},
    {"location", &Meeting::location},
    {"document_id", &Meeting::document_id},
    {"created_at", &Meeting::created_at},
    {"updated_at", &Meeting::updated_at},
    {"published_at", &Meeting::published_at},
    {"called_to_order_at", &Meeting::called_to_order_at},
    {"adjourned_at", &Meeting::adjourned_at},
};

const Columns<Attendee> kAttendee{
    {"id", &Attendee::id},     {"meeting_id", &Attendee::meeting_id},
    {"name", &Attendee::name}, {"title", &Attendee::title},
    {"role", &Attendee::role}, {"attendance", &Attendee::attendance},
};

// Kept as the JSON text of what was sent; text that does not parse reads as null.
json item_number_json(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  // With exceptions turned off, a failed parse returns a discarded value, so one bad row cannot
  // make the whole agenda unreadable.
  json n = json::parse(*text, nullptr, false);
  return n.is_discarded() ? json(nullptr) : n;
}

// Storing JSON text keeps the type that was sent: the string "2" is stored with its quotes and the
// number 2 without, so each reads back as it was. A JSON null becomes SQL NULL.
std::optional<std::string> item_number_text(const json& n) {
  if (n.is_null()) return std::nullopt;
  return n.dump();
}

const Columns<AgendaItem> kAgendaItem{
    {"id", &AgendaItem::id},
    {"meeting_id", &AgendaItem::meeting_id},
    {"title", &AgendaItem::title},
    {"item_type", &AgendaItem::item_type},
    {"item_number", &AgendaItem::item_number, item_number_json},
    {"sort_order", &AgendaItem::sort_order},
    {"video_timestamp", &AgendaItem::video_timestamp},
    {"description", &AgendaItem::description},
};

const Columns<Motion> kMotion{
    {"id", &Motion::id},
    {"meeting_id", &Motion::meeting_id},
    {"agenda_item_id", &Motion::agenda_item_id},
    {"motion_text", &Motion::motion_text},
    {"moved_by", &Motion::moved_by},
    {"seconded_by", &Motion::seconded_by},
    {"status", &Motion::status},
    {"created_at", &Motion::created_at},
    {"decided_at", &Motion::decided_at},
};

// These are aggregates rather than columns. sum() over no rows, or over attendance that is all
// NULL, is NULL, hence the coalesce to 0. Seven attendees with six present and one absent give
// total 7 and present 6; the role plays no part.
const Columns<Quorum> kQuorum{
    {"count(*)", &Quorum::total},
    {"coalesce(sum(attendance IN ('present', 'late', 'remote')), 0)", &Quorum::present},
};

// The prefixes v and a must match the table aliases in the query of votes().
const Columns<Vote> kVote{
    {"v.motion_id", &Vote::motion_id},
    {"v.attendee_id", &Vote::attendee_id},
    {"a.name", &Vote::attendee_name},
    {"v.vote", &Vote::vote},
};

// Deletes one row of a meeting's table; false when the meeting has no such row.
bool remove_of_meeting(Database& db, const char* table, int64_t meeting_id, int64_t id) {
  // A placeholder cannot stand for a table name, so it is joined into the text; pass only fixed
  // names, as the callers here do. Matching meeting_id as well keeps an id that belongs to another
  // meeting from being deleted through this one.
  return run(db, std::string("DELETE FROM ") + table + " WHERE meeting_id = ? AND id = ?", meeting_id, id) > 0;
}

}  // namespace

// The generation starts at 0 for each new object, so on its own it would repeat after a restart
// and an old tag could match a different list. The run id in front keeps them apart.
MeetingsRepo::MeetingsRepo(Database& db) : db_(db), run_id_(new_id().substr(0, 8)) {}

// The caller must hold the database lock, since list_snapshot reads both fields under it. Only
// writes made through this object are noticed. Writes to attendees, agenda items, motions and
// votes need no call, as the list is rendered from meeting rows alone.
void MeetingsRepo::changed() {
  list_.reset();
  ++generation_;
}

// The lock is held from the check to the store, so no meeting write through this object can slip
// in between and leave an outdated list cached. Callers share the text and rows by pointer, and a
// copy they hold stays valid after changed() drops the cached one.
MeetingsRepo::ListSnapshot MeetingsRepo::list_snapshot() {
  auto l = db_.lock();
  if (list_) return *list_;
  auto rows = std::make_shared<std::vector<ListedMeeting>>();
  auto all = std::make_shared<std::string>("[");
  // IS NOT NULL yields 0 for undated meetings and 1 for dated ones, which puts the undated first.
  // Keep this order the same as the default in list().
  for_each_row(db_,
               kMeeting.select("FROM meetings ORDER BY scheduled_start IS NOT NULL, scheduled_start DESC, id DESC"),
               kMeeting, [&](const Meeting& m) {
                 // The body name is folded once here, so that narrowing the list can compare it
                 // without folding each row again.
                 ListedMeeting row{m.status,
                                   m.meeting_type,
                                   m.body_name ? std::optional(casefold(*m.body_name)) : std::nullopt,
                                   m.scheduled_start,
                                   {}};
                 append_json(row.json, m);
                 // The text starts as a lone bracket, so a size of 1 means no meeting has been
                 // added yet. Two rows A and B grow it from [ to [A and then [A,B before the
                 // closing bracket; no rows give [].
                 if (all->size() > 1) *all += ',';
                 *all += row.json;
                 // Moved only after its JSON has been copied into the full array, because the move
                 // empties the row.
                 rows->push_back(std::move(row));
               });
  *all += ']';
  // With run id abcd1234 and generation 3 the tag is "abcd1234-3", its quotes being part of the
  // value. After the next meeting write it ends in 4.
  list_ = ListSnapshot{rows, all, "\"" + run_id_ + "-" + std::to_string(generation_) + "\""};
  return *list_;
}

std::vector<Meeting> MeetingsRepo::list(const MeetingFilter& f) {
  // WHERE 1 is always true, so each filter can add its clause with a leading AND, whichever
  // filters are set.
  std::string q = kMeeting.select("FROM meetings WHERE 1");
  std::vector<std::string> args;
  // Adds clause and argument together, which keeps the arguments in the order of their
  // placeholders. An unset filter adds neither.
  auto where = [&](const char* clause, const std::optional<std::string>& v) {
    if (!v) return;
    q += clause;
    args.push_back(*v);
  };
  where(" AND status = ?", f.status);
  where(" AND meeting_type = ?", f.meeting_type);
  where(" AND qv_fold(body_name) = qv_fold(?)", f.body_name);
  // substr rather than LIKE, so a prefix is matched as text whatever it holds
  if (f.start_prefix) {
    // The prefix is bound twice, first for its length and then for the comparison. "2026-03" has
    // length 7, and the first 7 characters of "2026-03-14T18:00:00" equal it. An undated meeting
    // gives NULL here and never matches.
    q += " AND substr(scheduled_start, 1, length(?)) = ?";
    args.push_back(*f.start_prefix);
    args.push_back(*f.start_prefix);
  }
  // Undated meetings go last when the oldest come first, and first otherwise. The id settles equal
  // starts, so the order is the same on each call.
  q += f.oldest_first ? " ORDER BY scheduled_start IS NULL, scheduled_start, id"
                      : " ORDER BY scheduled_start IS NOT NULL, scheduled_start DESC, id DESC";
  return all_rows(db_, q, kMeeting, args);
}

std::optional<Meeting> MeetingsRepo::get(int64_t id) {
  return first_row(db_, kMeeting.select("FROM meetings WHERE id = ?"), kMeeting, id);
}

// Holding the lock over both steps keeps list_snapshot from handing out the old list once the row
// is written.
void MeetingsRepo::insert(Meeting& m) {
  auto l = db_.lock();
  m.id = insert_row(db_,
                    "INSERT INTO meetings (title, meeting_type, body_name, status, status_before_publish, is_public, "
                    "scheduled_start, location, document_id, created_at, updated_at, published_at, called_to_order_at, "
                    "adjourned_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                    m.title, m.meeting_type, m.body_name, m.status, m.status_before_publish, m.is_public,
                    m.scheduled_start, m.location, m.document_id, m.created_at, m.updated_at, m.published_at,
                    m.called_to_order_at, m.adjourned_at);
  changed();
}

// created_at is left out, so a changed value in the record is not saved.
void MeetingsRepo::update(const Meeting& m) {
  auto l = db_.lock();
  run(db_,
      "UPDATE meetings SET title = ?, meeting_type = ?, body_name = ?, status = ?, status_before_publish = ?, "
      "is_public = ?, scheduled_start = ?, location = ?, document_id = ?, updated_at = ?, published_at = ?, "
      "called_to_order_at = ?, adjourned_at = ? WHERE id = ?",
      m.title, m.meeting_type, m.body_name, m.status, m.status_before_publish, m.is_public, m.scheduled_start,
      m.location, m.document_id, m.updated_at, m.published_at, m.called_to_order_at, m.adjourned_at, m.id);
  changed();
}

bool MeetingsRepo::remove(int64_t id) {
  auto l = db_.lock();
  // Dropping the list before the delete is fine because the lock is held until the return value is
  // ready, and nobody can render the old rows in between.
  changed();
  return run(db_, "DELETE FROM meetings WHERE id = ?", id) > 0;
}

// ?1 stands twice for the one bound status; when it is NULL the first test is true and the status
// no longer narrows the result.
std::vector<std::string> MeetingsRepo::body_names(const std::optional<std::string>& status) {
  return all_rows(db_,
                  "SELECT DISTINCT body_name FROM meetings WHERE body_name IS NOT NULL AND body_name != '' "
                  "AND (?1 IS NULL OR status = ?1) ORDER BY body_name",
                  value<std::string>, status);
}

std::vector<Attendee> MeetingsRepo::attendees(int64_t meeting_id) {
  return all_rows(db_, kAttendee.select("FROM meeting_attendees WHERE meeting_id = ? ORDER BY id"), kAttendee,
                  meeting_id);
}

// Both ids must match, so an attendee of another meeting reads as none. Agenda items and motions
// are looked up the same way.
std::optional<Attendee> MeetingsRepo::attendee(int64_t meeting_id, int64_t id) {
  return first_row(db_, kAttendee.select("FROM meeting_attendees WHERE meeting_id = ? AND id = ?"), kAttendee,
                   meeting_id, id);
}

void MeetingsRepo::insert(Attendee& a) {
  a.id = insert_row(db_,
                    "INSERT INTO meeting_attendees (meeting_id, name, title, role, attendance) VALUES (?, ?, ?, ?, ?)",
                    a.meeting_id, a.name, a.title, a.role, a.attendance);
}

// Finds the row by id alone and leaves meeting_id as it is, so an attendee cannot move to another
// meeting this way.
void MeetingsRepo::update(const Attendee& a) {
  run(db_, "UPDATE meeting_attendees SET name = ?, title = ?, role = ?, attendance = ? WHERE id = ?", a.name, a.title,
      a.role, a.attendance, a.id);
}

bool MeetingsRepo::remove_attendee(int64_t meeting_id, int64_t id) {
  return remove_of_meeting(db_, "meeting_attendees", meeting_id, id);
}

Quorum MeetingsRepo::quorum(int64_t meeting_id) {
  // An aggregate without GROUP BY returns one row even when nothing matches, so there is a result
  // to dereference for a meeting without attendees. agenda_count relies on the same.
  return *first_row(db_, kQuorum.select("FROM meeting_attendees WHERE meeting_id = ?"), kQuorum, meeting_id);
}

std::vector<AgendaItem> MeetingsRepo::agenda(int64_t meeting_id) {
  return all_rows(db_, kAgendaItem.select("FROM meeting_agenda_items WHERE meeting_id = ? ORDER BY sort_order, id"),
                  kAgendaItem, meeting_id);
}

std::optional<AgendaItem> MeetingsRepo::agenda_item(int64_t meeting_id, int64_t id) {
  return first_row(db_, kAgendaItem.select("FROM meeting_agenda_items WHERE meeting_id = ? AND id = ?"), kAgendaItem,
                   meeting_id, id);
}

int64_t MeetingsRepo::agenda_count(int64_t meeting_id) {
  return *first_row(db_, "SELECT count(*) FROM meeting_agenda_items WHERE meeting_id = ?", value<int64_t>, meeting_id);
}

void MeetingsRepo::insert(AgendaItem& i) {
  i.id = insert_row(db_,
                    "INSERT INTO meeting_agenda_items (meeting_id, title, item_type, item_number, sort_order, "
                    "video_timestamp, description) VALUES (?, ?, ?, ?, ?, ?, ?)",
                    i.meeting_id, i.title, i.item_type, item_number_text(i.item_number), i.sort_order,
                    i.video_timestamp, i.description);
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
  return all_rows(db_, kMotion.select("FROM meeting_motions WHERE meeting_id = ? ORDER BY id"), kMotion, meeting_id);
}

std::optional<Motion> MeetingsRepo::motion(int64_t meeting_id, int64_t id) {
  return first_row(db_, kMotion.select("FROM meeting_motions WHERE meeting_id = ? AND id = ?"), kMotion, meeting_id,
                   id);
}

void MeetingsRepo::insert(Motion& m) {
  m.id = insert_row(
      db_,
      "INSERT INTO meeting_motions (meeting_id, agenda_item_id, motion_text, moved_by, seconded_by, status, "
      "created_at, decided_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      m.meeting_id, m.agenda_item_id, m.motion_text, m.moved_by, m.seconded_by, m.status, m.created_at, m.decided_at);
}

// The meeting and created_at stay as first inserted; the agenda item, wording, movers and outcome
// can change.
void MeetingsRepo::update(const Motion& m) {
  run(db_,
      "UPDATE meeting_motions SET agenda_item_id = ?, motion_text = ?, moved_by = ?, seconded_by = ?, status = ?, "
      "decided_at = ? WHERE id = ?",
      m.agenda_item_id, m.motion_text, m.moved_by, m.seconded_by, m.status, m.decided_at, m.id);
}

// Counted from the vote rows on each call, so a replaced vote shows at once and no stored total
// has to be kept in step.
Tally MeetingsRepo::tally(int64_t motion_id) {
  Tally t;
  for (const auto& vote :
       all_rows(db_, "SELECT vote FROM meeting_votes WHERE motion_id = ?", value<std::string>, motion_id))
    t.add(vote);
  return t;
}

std::vector<int64_t> MeetingsRepo::motions_voted_by(int64_t attendee_id) {
  return all_rows(db_, "SELECT motion_id FROM meeting_votes WHERE attendee_id = ? ORDER BY motion_id", value<int64_t>,
                  attendee_id);
}

// The name comes from the attendee's row as it is now, so renaming an attendee also changes how
// earlier votes read. The inner join leaves out a vote whose attendee row is gone.
std::vector<Vote> MeetingsRepo::votes(int64_t motion_id) {
  return all_rows(db_,
                  kVote.select("FROM meeting_votes v JOIN meeting_attendees a ON a.id = v.attendee_id "
                               "WHERE v.motion_id = ? ORDER BY v.attendee_id"),
                  kVote, motion_id);
}

// Recording again replaces the attendee's vote: yea and then nay leaves one row holding nay, with
// the later time, so tally counts it once. ON CONFLICT needs a unique key on motion_id and
// attendee_id in the table.
void MeetingsRepo::put_vote(int64_t motion_id, int64_t attendee_id, const std::string& vote, const std::string& at) {
  run(db_,
      "INSERT INTO meeting_votes (motion_id, attendee_id, vote, recorded_at) VALUES (?, ?, ?, ?) "
      "ON CONFLICT (motion_id, attendee_id) DO UPDATE SET vote = excluded.vote, recorded_at = excluded.recorded_at",
      motion_id, attendee_id, vote, at);
}

}  // namespace qv::meetings
