/*
 * Turns request bodies and path texts into checked changes of meetings, attendees, agenda items,
 * motions and votes, and answers with the records as JSON. Whatever hangs off a meeting is looked
 * up by the meeting's id and its own, so the meeting is resolved first. Create and update share
 * the apply helpers, which set only the members the body has: one starts from a fresh record, the
 * other from the stored one. An update works on a copy, so a failed check leaves before anything
 * is written back. Motion outcomes are derived: decide runs after votes are recorded and after an
 * attendee is removed.
 */
#include "meetings/meetings_service.hh"

#include <cctype>
#include <set>

#include "core/api_error.hh"
#include "core/clock.hh"
#include "core/fields.hh"
#include "core/text.hh"

namespace qv::meetings {
namespace {

json list_json(const auto& rows) {
  json out = json::array();
  for (const auto& r : rows) out.push_back(to_json(r));
  return out;
}

// The shape is checked first, so stoi only sees two digits: "2026-03" gives 3 and passes,
// "2026-13" and "2026-00" fail on the range, "2026-3" on the length. The exact seven characters
// matter, since list compares them with the start of scheduled_start.
bool is_month(const std::string& m) {
  if (m.size() != 7 || m[4] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6})
    if (!std::isdigit(static_cast<unsigned char>(m[i]))) return false;
  int month = std::stoi(m.substr(5));
  return month >= 1 && month <= 12;
}

// Resolves a path identifier; any text that is not one of ours is simply not found.
int64_t path_id(const std::string& text, const char* not_found) {
  auto id = parse_id(text);
  if (!id) throw ApiError(404, not_found);
  return *id;
}

// A moment of the meeting: a date alone will not do.
std::optional<std::string> optional_moment(const json& body, const char* key) {
  auto v = optional_datetime(body, key);
  // Ten characters is the length of a bare date such as 2026-03-04.
  if (v && v->size() == 10) throw ApiError(400, std::string(key) + " needs a time of day, such as 2026-03-04T18:32");
  return v;
}

// The order check at the end looks at the record, not the body, so an adjourned_at sent alone is
// also held against a called_to_order_at stored earlier.
void apply_meeting_fields(Meeting& m, const json& body) {
  if (has(body, "title")) m.title = required_text(body, "title", kTitleText);
  if (has(body, "meeting_type")) m.meeting_type = keyword(body, "meeting_type", kMeetingTypes);
  if (has(body, "body_name")) m.body_name = optional_text(body, "body_name", kNameText);
  if (has(body, "is_public")) m.is_public = boolean(body, "is_public");
  if (has(body, "scheduled_start")) m.scheduled_start = optional_datetime(body, "scheduled_start");
  if (has(body, "location")) m.location = optional_text(body, "location", kTitleText);
  if (has(body, "called_to_order_at")) m.called_to_order_at = optional_moment(body, "called_to_order_at");
  if (has(body, "adjourned_at")) m.adjourned_at = optional_moment(body, "adjourned_at");
  // Texts of one form compare as their times do.
  if (m.called_to_order_at && m.adjourned_at && *m.adjourned_at < *m.called_to_order_at)
    throw ApiError(400, "adjourned_at is before called_to_order_at");
}

void apply_attendee_fields(Attendee& a, const json& body) {
  if (has(body, "name")) a.name = required_text(body, "name", kNameText);
  if (has(body, "title")) a.title = optional_text(body, "title", kNameText);
  if (has(body, "role")) a.role = keyword(body, "role", kRoles);
  // Attendance can be taken back: when optional_text yields no value the field is reset, otherwise
  // the text has to be one of kAttendance.
  if (has(body, "attendance")) {
    if (auto v = optional_text(body, "attendance", kNameText))
      a.attendance = keyword_of(*v, "attendance", kAttendance.data(), kAttendance.size());
    else
      a.attendance.reset();
  }
}

void apply_agenda_fields(AgendaItem& i, const json& body) {
  if (has(body, "title")) i.title = required_text(body, "title", kTitleText);
  if (has(body, "item_type")) i.item_type = keyword(body, "item_type", kAgendaItemTypes);
  if (has(body, "item_number")) i.item_number = text_or_number(body, "item_number", kKeywordText);
  if (has(body, "sort_order")) i.sort_order = integer(body, "sort_order");
  if (has(body, "video_timestamp")) i.video_timestamp = optional_seconds(body, "video_timestamp");
  if (has(body, "description")) i.description = optional_text(body, "description", kLongText);
}

// The attendee an element of a roll call or a vote list names, which must be of this meeting.
int64_t listed_attendee(const json& element, const std::set<int64_t>& of_meeting, std::set<int64_t>& seen) {
  if (!element.is_object() || !has(element, "attendee_id"))
    throw ApiError(400, "Each entry must be an object with attendee_id");
  auto id = parse_json_id(element.at("attendee_id"));
  // The id is echoed as the JSON it was sent as, but kept short: past 40 characters the message
  // reads "Attendee given is not in this meeting".
  std::string shown = element.at("attendee_id").dump();
  if (shown.size() > 40) shown = "given";
  if (!id || !of_meeting.count(*id)) throw ApiError(400, "Attendee " + shown + " is not in this meeting");
  // The set holds parsed ids, not texts, so an entry with 7 and another with "7" count as the same
  // attendee listed twice.
  if (!seen.insert(*id).second) throw ApiError(400, "Attendee " + shown + " is listed twice");
  return *id;
}

// Read once per request, so that entries are checked against a set in memory and not with a query
// each.
std::set<int64_t> attendee_ids(MeetingsRepo& repo, int64_t meeting_id) {
  std::set<int64_t> ids;
  for (const auto& a : repo.attendees(meeting_id)) ids.insert(a.id);
  return ids;
}

}  // namespace

// The document link is set here and not in apply_meeting_fields because its check needs
// document_exists_, a member. When optional_text yields no value the link is dropped without
// asking.
void MeetingsService::apply_fields(Meeting& m, const json& body) {
  apply_meeting_fields(m, body);
  if (!has(body, "document_id")) return;
  auto doc = optional_text(body, "document_id", kNameText);
  // A link kept as it was stays, even should its document have gone since.
  if (doc && doc != m.document_id && document_exists_ && !document_exists_(*doc))
    throw ApiError(400, "document_id is not an editorial document");
  m.document_id = doc;
}

Meeting MeetingsService::meeting(const std::string& id) {
  auto m = repo_.get(path_id(id, "Meeting not found"));
  if (!m) throw ApiError(404, "Meeting not found");
  return *m;
}

// Callers pass the id of a meeting they have just resolved, so a missing meeting is reported
// before a missing attendee. The same holds for agenda_item and motion below.
Attendee MeetingsService::attendee(int64_t meeting_id, const std::string& id) {
  auto a = repo_.attendee(meeting_id, path_id(id, "Attendee not found"));
  if (!a) throw ApiError(404, "Attendee not found");
  return *a;
}

AgendaItem MeetingsService::agenda_item(int64_t meeting_id, const std::string& id) {
  auto i = repo_.agenda_item(meeting_id, path_id(id, "Agenda item not found"));
  if (!i) throw ApiError(404, "Agenda item not found");
  return *i;
}

Motion MeetingsService::motion(int64_t meeting_id, const std::string& id) {
  auto m = repo_.motion(meeting_id, path_id(id, "Motion not found"));
  if (!m) throw ApiError(404, "Motion not found");
  return *m;
}

json MeetingsService::motion_json(const Motion& m) { return to_json(m, repo_.tally(m.id)); }

// Works from the stored votes and attendance, so these must be written or removed before the call.
// Whatever status the motion had is replaced, one set through update_motion included, and
// decided_at is stamped anew even when the outcome stays the same. The motion passed in is changed
// too, which lets record_votes answer from it.
void MeetingsService::decide(Motion& m) {
  m.status = decide_outcome(repo_.quorum(m.meeting_id), repo_.tally(m.id));
  if (m.status == kMotionPending)
    m.decided_at.reset();
  else
    m.decided_at = now_iso8601();
  repo_.update(m);
}

// --- meetings ---

ListPage MeetingsService::list(const ListQuery& q) {
  // Every filter is checked before the list is read, so a bad one is a 400 even when no meeting
  // would have matched.
  std::optional<std::string> status, type, body;
  if (q.status) status = keyword_of(*q.status, "status", kMeetingStatuses.data(), kMeetingStatuses.size());
  if (q.meeting_type) type = keyword_of(*q.meeting_type, "meeting_type", kMeetingTypes.data(), kMeetingTypes.size());
  // Compared with body_folded below, which is what makes this filter ignore case.
  if (q.body_name) body = casefold(*q.body_name);
  if (q.month && !is_month(*q.month)) throw ApiError(400, "month must be a month as YYYY-MM");
  if (q.limit && *q.limit < 1) throw ApiError(400, "limit must be at least 1");
  if (q.offset < 0) throw ApiError(400, "offset must not be negative");

  auto list = repo_.list_snapshot();
  const bool narrowed = status || type || body || q.month || q.unscheduled;
  // With no filter and no paging the kept rendering is handed out as it is. Otherwise the texts
  // already rendered for the single meetings are joined, without building JSON again.
  if (!narrowed && !q.limit && q.offset == 0) return {list.all, static_cast<int64_t>(list.meetings->size()), list.etag};
  auto page = std::make_shared<std::string>("[");
  int64_t total = 0;
  for (const auto& m : *list.meetings) {
    // A meeting without scheduled_start matches no month, so month together with unscheduled gives
    // an empty list. The month is a prefix test: "2026-03-04T18:32" starts with "2026-03" and
    // stays in.
    if ((status && m.status != *status) || (type && m.meeting_type != *type) || (body && m.body_folded != *body) ||
        (q.unscheduled && m.scheduled_start) ||
        (q.month && (!m.scheduled_start || m.scheduled_start->compare(0, 7, *q.month) != 0)))
      continue;
    // total counts every match, also those outside the page, and the second test sees it already
    // raised. With offset 2 and limit 2 the first two matches are skipped (0 and 1 are below 2),
    // the third and fourth are taken (3 and 4 are not above 4), and the fifth is only counted (5
    // is above 4).
    if (total++ < q.offset || (q.limit && total > q.offset + *q.limit)) continue;
    // The text starts as "[", so a size over 1 means a meeting is already in it and a comma is
    // due.
    if (page->size() > 1) *page += ',';
    *page += m.json;
  }
  *page += ']';
  // A narrowed page carries the tag of the whole list, not one of its own.
  return {page, total, list.etag};
}

json MeetingsService::create(const json& body) {
  expect_object(body);
  Meeting m;
  // Asked for outright, since apply_fields passes over a title that is not there. A status in the
  // body is not read here: a new meeting starts as a draft.
  m.title = required_text(body, "title", kTitleText);
  apply_fields(m, body);
  m.created_at = m.updated_at = now_iso8601();
  repo_.insert(m);
  return to_json(m);
}

json MeetingsService::get(const std::string& id) { return to_json(meeting(id)); }

json MeetingsService::update(const std::string& id, const json& body) {
  expect_object(body);
  return db_.transaction([&] {
    Meeting m = meeting(id);
    apply_fields(m, body);
    if (has(body, "status")) {
      std::string status = keyword(body, "status", kMeetingStatuses);
      // A status equal to the stored one changes nothing, so a record can be sent back whole. A
      // change to or from "published" is refused because publish and unpublish also keep
      // published_at and status_before_publish in step.
      if (status != m.status) {
        if (status == "published") throw ApiError(400, "A meeting is published with its publish request");
        if (m.status == "published") throw ApiError(409, "The meeting is published; unpublish it first");
        m.status = status;
      }
    }
    m.updated_at = now_iso8601();
    repo_.update(m);
    return to_json(m);
  });
}

void MeetingsService::remove(const std::string& id) {
  if (!repo_.remove(path_id(id, "Meeting not found"))) throw ApiError(404, "Meeting not found");
}

json MeetingsService::publish(const std::string& id) {
  return db_.transaction([&] {
    Meeting m = meeting(id);
    // Publishing again must change nothing: a second pass would save "published" as the status to
    // go back to and move published_at.
    if (m.status == "published") return to_json(m);
    m.status_before_publish = m.status;
    m.status = "published";
    m.published_at = m.updated_at = now_iso8601();
    repo_.update(m);
    return to_json(m);
  });
}

json MeetingsService::unpublish(const std::string& id) {
  return db_.transaction([&] {
    Meeting m = meeting(id);
    // Without this check a draft would come out as "adjourned", since it has no status kept from
    // before a publication.
    if (m.status != "published") return to_json(m);
    // A meeting that was published had been held, unless it was published from another status.
    m.status = m.status_before_publish.value_or("adjourned");
    // Belongs to the publication just ended; the next publish saves the status of its own time.
    m.status_before_publish.reset();
    m.published_at.reset();
    m.updated_at = now_iso8601();
    repo_.update(m);
    return to_json(m);
  });
}

// --- attendees and roll call ---

json MeetingsService::attendees(const std::string& meeting_id) {
  return list_json(repo_.attendees(meeting(meeting_id).id));
}

json MeetingsService::add_attendee(const std::string& meeting_id, const json& body) {
  expect_object(body);
  Attendee a;
  a.meeting_id = meeting(meeting_id).id;
  a.name = required_text(body, "name", kNameText);
  apply_attendee_fields(a, body);
  repo_.insert(a);
  return to_json(a);
}

json MeetingsService::update_attendee(const std::string& meeting_id, const std::string& id, const json& body) {
  expect_object(body);
  return db_.transaction([&] {
    Attendee a = attendee(meeting(meeting_id).id, id);
    apply_attendee_fields(a, body);
    repo_.update(a);
    return to_json(a);
  });
}

void MeetingsService::remove_attendee(const std::string& meeting_id, const std::string& id) {
  db_.transaction([&] {
    Attendee a = attendee(meeting(meeting_id).id, id);
    // Must be read before the removal, which takes along the votes that tell which motions to
    // decide again.
    auto voted_on = repo_.motions_voted_by(a.id);
    repo_.remove_attendee(a.meeting_id, a.id);
    // Their votes went with them; the outcomes they helped decide are decided again.
    for (int64_t motion_id : voted_on)
      if (auto m = repo_.motion(a.meeting_id, motion_id)) decide(*m);
  });
}

json MeetingsService::roll_call(const std::string& meeting_id) {
  Meeting m = meeting(meeting_id);
  // The counts of the quorum form the object, and the attendees are added beside them.
  json out = to_json(repo_.quorum(m.id));
  out["attendees"] = list_json(repo_.attendees(m.id));
  return out;
}

json MeetingsService::save_roll_call(const std::string& meeting_id, const json& body) {
  expect_object(body);
  // The list may be partial: attendees it does not name keep the attendance they had.
  if (!has(body, "attendees") || !body.at("attendees").is_array())
    throw ApiError(400, "attendees must be a list of attendee_id and attendance");
  db_.transaction([&] {
    Meeting m = meeting(meeting_id);
    auto of_meeting = attendee_ids(repo_, m.id);
    std::set<int64_t> seen;
    for (const auto& entry : body.at("attendees")) {
      int64_t id = listed_attendee(entry, of_meeting, seen);
      if (!has(entry, "attendance")) throw ApiError(400, "Each entry must have an attendance");
      // listed_attendee has just found the id among this meeting's attendees, so the result is
      // dereferenced without a check.
      Attendee a = *repo_.attendee(m.id, id);
      a.attendance = keyword(entry, "attendance", kAttendance);
      repo_.update(a);
    }
    // A roll call with someone present means the meeting is in session.
    if (m.status == "draft" && repo_.quorum(m.id).present > 0) {
      // Only a draft moves on; a roll call saved in any other status leaves that status alone. The
      // quorum is read after the loop, so that it reflects the attendance just saved.
      m.status = "live";
      m.updated_at = now_iso8601();
      repo_.update(m);
    }
  });
  // Read back in full, so the answer holds the whole roll and not just the entries sent.
  return roll_call(meeting_id);
}

// --- agenda ---

json MeetingsService::agenda(const std::string& meeting_id) { return list_json(repo_.agenda(meeting(meeting_id).id)); }

json MeetingsService::create_agenda_item(const std::string& meeting_id, const json& body) {
  expect_object(body);
  return db_.transaction([&] {
    AgendaItem i;
    i.meeting_id = meeting(meeting_id).id;
    i.title = required_text(body, "title", kTitleText);
    // With three items on the agenda the new one gets 3. It has to be set before
    // apply_agenda_fields, so that a sort_order in the body wins.
    i.sort_order = repo_.agenda_count(i.meeting_id);  // after the others, unless told
    apply_agenda_fields(i, body);
    repo_.insert(i);
    return to_json(i);
  });
}

json MeetingsService::update_agenda_item(const std::string& meeting_id, const std::string& id, const json& body) {
  expect_object(body);
  return db_.transaction([&] {
    AgendaItem i = agenda_item(meeting(meeting_id).id, id);
    apply_agenda_fields(i, body);
    repo_.update(i);
    return to_json(i);
  });
}

void MeetingsService::remove_agenda_item(const std::string& meeting_id, const std::string& id) {
  int64_t mid = meeting(meeting_id).id;
  // Motions moved under the item stay with the meeting, no longer tied to an item.
  if (!repo_.remove_agenda_item(mid, path_id(id, "Agenda item not found")))
    throw ApiError(404, "Agenda item not found");
}

// --- motions and votes ---

json MeetingsService::motions(const std::string& meeting_id) {
  json out = json::array();
  // list_json does not fit here, since a motion is rendered together with its tally, which is read
  // for each motion in turn.
  for (const auto& m : repo_.motions(meeting(meeting_id).id)) out.push_back(motion_json(m));
  return out;
}

namespace {

// The motion's agenda item, which must be of its meeting; none for null or "".
std::optional<int64_t> motion_agenda_item(MeetingsRepo& repo, int64_t meeting_id, const json& body) {
  // apply_motion_fields calls this only when the body has the member, which at() requires.
  const json& v = body.at("agenda_item_id");
  if (v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty())) return std::nullopt;
  auto id = parse_json_id(v);
  if (!id || !repo.agenda_item(meeting_id, *id))
    throw ApiError(400, "agenda_item_id is not an agenda item of this meeting");
  return id;
}

// The motion's meeting_id must be set before the call, as the agenda item is checked against it.
// moved_by and seconded_by are free texts, not matched with the attendees. A status is not handled
// here, so create_motion leaves a new motion pending whatever the body says.
void apply_motion_fields(MeetingsRepo& repo, Motion& m, const json& body) {
  if (has(body, "motion_text")) m.motion_text = required_text(body, "motion_text", kLongText);
  if (has(body, "agenda_item_id")) m.agenda_item_id = motion_agenda_item(repo, m.meeting_id, body);
  if (has(body, "moved_by")) m.moved_by = optional_text(body, "moved_by", kNameText);
  if (has(body, "seconded_by")) m.seconded_by = optional_text(body, "seconded_by", kNameText);
}

}  // namespace

json MeetingsService::create_motion(const std::string& meeting_id, const json& body) {
  expect_object(body);
  Motion m;
  m.meeting_id = meeting(meeting_id).id;
  m.motion_text = required_text(body, "motion_text", kLongText);
  apply_motion_fields(repo_, m, body);
  m.created_at = now_iso8601();
  repo_.insert(m);
  return motion_json(m);
}

json MeetingsService::update_motion(const std::string& meeting_id, const std::string& id, const json& body) {
  expect_object(body);
  return db_.transaction([&] {
    Motion m = motion(meeting(meeting_id).id, id);
    apply_motion_fields(repo_, m, body);
    if (has(body, "status")) {
      const json& v = body.at("status");
      // The record sent back as it came keeps its status; an outcome only comes from votes.
      if (!(v.is_string() && v.get_ref<const std::string&>() == m.status)) {
        m.status = keyword(body, "status", kMotionProcedural);
        // A procedural status counts as a decision and is stamped with its time, while a status
        // sent back unchanged keeps the earlier stamp.
        m.decided_at = now_iso8601();
      }
    }
    repo_.update(m);
    return motion_json(m);
  });
}

json MeetingsService::votes(const std::string& meeting_id, const std::string& motion_id) {
  return list_json(repo_.votes(motion(meeting(meeting_id).id, motion_id).id));
}

json MeetingsService::record_votes(const std::string& meeting_id, const std::string& motion_id, const json& body) {
  if (!body.is_array()) throw ApiError(400, "Expected a JSON array of attendee_id and vote");
  return db_.transaction([&] {
    Motion m = motion(meeting(meeting_id).id, motion_id);
    auto of_meeting = attendee_ids(repo_, m.meeting_id);
    std::set<int64_t> seen;
    // Taken once, so that all votes of one request carry the same time.
    std::string at = now_iso8601();
    for (const auto& element : body) {
      int64_t attendee_id = listed_attendee(element, of_meeting, seen);
      if (!has(element, "vote")) throw ApiError(400, "Each entry must have a vote");
      // Eligibility is not checked: a vote held from before a later roll call is kept as sent.
      repo_.put_vote(m.id, attendee_id, keyword(element, "vote", kVoteValues), at);
    }
    // Has to follow the last put_vote, as the tally is read from storage. An empty array records
    // no vote but still decides the motion again.
    decide(m);
    return motion_json(m);
  });
}

}  // namespace qv::meetings
