// The face of the meetings domain: a meeting and what hangs off it as typed records, for the
// minutes, the segment editor and the archive, which read them and change nothing.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "meetings/records.hh"

namespace qv {

class Database;
class EditorialDomain;
class Router;

namespace meetings {

class MeetingsService;

struct MeetingFilter {
  std::optional<std::string> status;
  std::optional<std::string> meeting_type;
  std::optional<std::string> body_name;
  // The text scheduled_start begins with: "2026" for a year, "2026-03" for a month.
  std::optional<std::string> start_prefix;
  bool oldest_first = false;  // else newest first, undated meetings before all others
};

// A meeting and everything under it, read at one moment.
struct Snapshot {
  Meeting meeting;
  std::vector<Attendee> attendees;
  std::vector<AgendaItem> agenda;                             // in agenda order
  std::vector<std::pair<Motion, std::vector<Vote>>> motions;  // in the order moved, with their votes
};

}  // namespace meetings

class MeetingsDomain {
 public:
  // A meeting's document_id must name a document of editorial.
  MeetingsDomain(Router& router, Database& db, EditorialDomain& editorial);
  ~MeetingsDomain();

  std::vector<meetings::Meeting> list(const meetings::MeetingFilter& filter);
  // By the id as a path gives it; none when there is no such meeting.
  std::optional<meetings::Meeting> find(const std::string& id);
  // These refuse an unknown meeting with ApiError 404.
  std::vector<meetings::Attendee> attendees(const std::string& meeting_id);
  std::vector<meetings::AgendaItem> agenda(const std::string& meeting_id);
  meetings::Snapshot snapshot(const std::string& meeting_id);

  // Its parts, for its demo and the tests.
  meetings::MeetingsService& service() { return *service_; }

 private:
  void register_routes(Router& router);

  std::unique_ptr<meetings::MeetingsService> service_;
};

}  // namespace qv
