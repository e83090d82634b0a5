// Meetings, attendees, agenda items, motions and votes as rows. All the domain's SQL is here;
// the rules are the service's. Callers group several calls into one transaction with
// Database::transaction.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/database.hh"
#include "meetings/meetings.hh"
#include "meetings/records.hh"

namespace qv::meetings {

// One meeting of the list as GET /api/meetings sends it: its record as text, with what a list
// may be narrowed by.
struct ListedMeeting {
  std::string status, meeting_type;
  std::optional<std::string> body_folded;  // the body's name, case-folded
  std::optional<std::string> scheduled_start;
  std::string json;
};

class MeetingsRepo {
 public:
  explicit MeetingsRepo(Database& db);
  Database& db() { return db_; }

  // A body's name compares whatever its case.
  std::vector<Meeting> list(const MeetingFilter& filter);
  // Every meeting in list order (newest first, undated ones before all others), rendered once per
  // change of any meeting and kept, with a tag that names this rendering (an HTTP entity tag,
  // quotes included).
  struct ListSnapshot {
    std::shared_ptr<const std::vector<ListedMeeting>> meetings;
    std::shared_ptr<const std::string> all;  // every one, as one JSON array
    std::string etag;
  };
  ListSnapshot list_snapshot();
  std::optional<Meeting> get(int64_t id);
  void insert(Meeting& m);  // fills id
  void update(const Meeting& m);
  bool remove(int64_t id);  // with everything that hangs off it
  // Distinct non-empty body names, in alphabetical order, of the meetings with that status (all when none).
  std::vector<std::string> body_names(const std::optional<std::string>& status);

  std::vector<Attendee> attendees(int64_t meeting_id);
  std::optional<Attendee> attendee(int64_t meeting_id, int64_t id);
  void insert(Attendee& a);
  void update(const Attendee& a);
  bool remove_attendee(int64_t meeting_id, int64_t id);
  Quorum quorum(int64_t meeting_id);

  std::vector<AgendaItem> agenda(int64_t meeting_id);  // by sort_order, then by creation
  std::optional<AgendaItem> agenda_item(int64_t meeting_id, int64_t id);
  int64_t agenda_count(int64_t meeting_id);
  void insert(AgendaItem& i);
  void update(const AgendaItem& i);
  bool remove_agenda_item(int64_t meeting_id, int64_t id);

  std::vector<Motion> motions(int64_t meeting_id);  // in the order they were moved
  std::optional<Motion> motion(int64_t meeting_id, int64_t id);
  void insert(Motion& m);
  void update(const Motion& m);
  Tally tally(int64_t motion_id);
  // The motions on which this attendee holds a vote.
  std::vector<int64_t> motions_voted_by(int64_t attendee_id);

  std::vector<Vote> votes(int64_t motion_id);  // by attendee, with their names
  void put_vote(int64_t motion_id, int64_t attendee_id, const std::string& vote, const std::string& at);

 private:
  void changed();

  Database& db_;
  const std::string run_id_;  // tags of another run of the server never match
  uint64_t generation_ = 0;
  std::optional<ListSnapshot> list_;
};

}  // namespace qv::meetings
