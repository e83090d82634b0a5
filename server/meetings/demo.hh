// Sample meetings of a city council, dated around today: plans of meetings and how one is made.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qv {
class Database;
namespace meetings {
class MeetingsService;
}

namespace meetings_demo {

struct Person {
  std::string name, title, role;
};

struct Item {
  std::string number, title, type;
  std::optional<double> at;  // seconds into the recording; none before it is recorded
  std::string description;   // empty: none
};

struct MotionPlan {
  size_t item;  // index into the meeting's items
  std::string text, moved_by;
  std::string seconded_by;                   // empty: not seconded
  std::map<std::string, std::string> votes;  // attendee name -> vote
};

struct MeetingPlan {
  std::string title, type, body, location;
  std::string start;  // scheduled_start
  std::vector<Person> people;
  std::map<std::string, std::string> roll_call;  // name -> attendance; empty: not taken
  std::vector<Item> items;
  std::vector<MotionPlan> motions;
  std::string status;  // what the meeting ends as
  std::optional<std::string> document_id;
  int minutes_sat = 120;  // from the call to order to the adjournment, for one that was held
};

}  // namespace meetings_demo

// The local date-time text of a day (clamped to the month's length) in the month `months` away
// from this one, as scheduled_start holds it.
std::string demo_date(int months, int day, int hour, int minute);
// Today's day of the month.
int demo_today();

// Makes the planned meeting with its attendees, roll call, agenda, motions and votes, then brings
// it to its status (a published one adjourned first). Returns its id.
std::string seed_meeting(meetings::MeetingsService& svc, const meetings_demo::MeetingPlan& plan);

// The council's meetings beside those the demo records: last month's (published), the planning
// committee's (archived) and next month's hearing (a draft). Returns false, adding nothing, when
// meetings exist already.
bool seed_meetings(Database& db);

}  // namespace qv
