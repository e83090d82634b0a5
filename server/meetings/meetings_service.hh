// The rules of meetings over their storage: what a request may set, the status lifecycle,
// the roll call and the recording of votes, each change of several rows in one transaction.
// Identifiers come as the texts of the request path; an unknown one is a 404, a bad member a
// 400, both as ApiError. Answers are the records as sent to clients.
#pragma once

#include <functional>
#include <string>

#include "core/json.hh"
#include "meetings/meetings_repo.hh"

namespace qv::meetings {

struct ListQuery {
  std::optional<std::string> status, meeting_type;
  std::optional<std::string> body_name;  // whatever its case
  std::optional<std::string> month;      // YYYY-MM: the meetings scheduled in that month
  bool unscheduled = false;              // only the meetings without a date
  std::optional<int64_t> limit;          // a page of at most this many, offset on
  int64_t offset = 0;
};

// A page of the meetings list as sent: a JSON array (shared with the kept rendering when it is
// the whole list), how many meetings the list holds without the paging, and the rendering's tag.
struct ListPage {
  std::shared_ptr<const std::string> json;
  int64_t total = 0;
  std::string etag;
};

class MeetingsService {
 public:
  // A document_id is only linked when document_exists says the document is there; without the
  // check (a bare database, as in the demo seeding) any id is taken.
  explicit MeetingsService(Database& db, std::function<bool(const std::string&)> document_exists = {})
      : db_(db), repo_(db), document_exists_(std::move(document_exists)) {}
  MeetingsRepo& repo() { return repo_; }

  // The meeting the path names; ApiError 404 when there is none.
  Meeting meeting(const std::string& id);

  ListPage list(const ListQuery& q);
  json create(const json& body);
  json get(const std::string& id);
  json update(const std::string& id, const json& body);
  void remove(const std::string& id);
  json publish(const std::string& id);
  json unpublish(const std::string& id);

  json attendees(const std::string& meeting_id);
  json add_attendee(const std::string& meeting_id, const json& body);
  json update_attendee(const std::string& meeting_id, const std::string& id, const json& body);
  void remove_attendee(const std::string& meeting_id, const std::string& id);
  json roll_call(const std::string& meeting_id);
  json save_roll_call(const std::string& meeting_id, const json& body);

  json agenda(const std::string& meeting_id);
  json create_agenda_item(const std::string& meeting_id, const json& body);
  json update_agenda_item(const std::string& meeting_id, const std::string& id, const json& body);
  void remove_agenda_item(const std::string& meeting_id, const std::string& id);

  json motions(const std::string& meeting_id);
  json create_motion(const std::string& meeting_id, const json& body);
  json update_motion(const std::string& meeting_id, const std::string& id, const json& body);
  json votes(const std::string& meeting_id, const std::string& motion_id);
  json record_votes(const std::string& meeting_id, const std::string& motion_id, const json& body);

 private:
  Attendee attendee(int64_t meeting_id, const std::string& id);
  AgendaItem agenda_item(int64_t meeting_id, const std::string& id);
  Motion motion(int64_t meeting_id, const std::string& id);
  json motion_json(const Motion& m);
  // Decides the motion's status again from its held votes and the saved roll call.
  void decide(Motion& m);

  void apply_fields(Meeting& m, const json& body);

  Database& db_;
  MeetingsRepo repo_;
  std::function<bool(const std::string&)> document_exists_;
};

}  // namespace qv::meetings
