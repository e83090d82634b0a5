/*
 * Fills an empty database with sample council meetings and offers the date helpers that such plans
 * need. seed_meetings builds the plans, whose dates follow the local clock, and hands them one by
 * one to seed_meeting. That function sends a plan through MeetingsService as JSON in the order in
 * which ids become known: the meeting, its attendees, the roll call, the agenda, then motions and
 * votes. The status comes last, once the records under the meeting are in place. Plans refer to
 * people by name and to agenda items by position, and seed_meeting turns both into ids.
 */
#include "meetings/demo.hh"

#include <glib.h>

#include <cstdio>
#include <map>
#include <vector>

#include "meetings/meetings.hh"
#include "meetings/meetings_service.hh"

namespace qv {
namespace {

using meetings::MeetingsService;
using meetings_demo::MeetingPlan;
using meetings_demo::Person;

// Roll calls and votes in the plans find these people by exact name, so a name changed here must
// change there too.
const std::vector<Person> kCouncil = {
    {"Maria Alvarez", "Mayor", "chair"},
    {"David Chen", "Council Member", "vice_chair"},
    {"Priya Natarajan", "Council Member", "member"},
    {"Samuel Okafor", "Council Member", "member"},
    {"Helen Fischer", "Council Member", "member"},
    {"Laura Bennett", "City Clerk", "clerk"},
    {"Tom Reyes", "Parks Director", "presenter"},
};

// Of the seven people above, the clerk and the presenter cast no vote, which leaves five.
const std::map<std::string, std::string> kFullCouncilYea = {{"Maria Alvarez", "yea"},
                                                            {"David Chen", "yea"},
                                                            {"Priya Natarajan", "yea"},
                                                            {"Samuel Okafor", "yea"},
                                                            {"Helen Fischer", "yea"}};

// Built on each call, not kept as a constant, because demo_date reads the clock. Fields are filled
// by position, so a field added in the middle of MeetingPlan shifts those after it; document_id
// and minutes_sat are left to their defaults, none and 120.
std::vector<MeetingPlan> plans() {
  const std::vector<Person> planning = {{"Grace Liu", "Commission Chair", "chair"},
                                        {"Omar Haddad", "Commissioner", "member"},
                                        {"Beth Novak", "Commissioner", "member"},
                                        {"Laura Bennett", "City Clerk", "clerk"}};
  return {
      // Last month's regular meeting, published.
      {"City Council Regular Meeting",
       "regular",
       "City Council",
       "Council Chambers, City Hall",
       demo_date(-1, 14, 18, 0),
       kCouncil,
       {{"Maria Alvarez", "present"},
        {"David Chen", "present"},
        {"Priya Natarajan", "present"},
        {"Samuel Okafor", "present"},
        {"Helen Fischer", "present"},
        {"Laura Bennett", "present"},
        {"Tom Reyes", "absent"}},
       {{"1", "Call to Order", "call_to_order", 0, ""},
        {"2", "Sidewalk Repair Contract", "action", 300, ""},
        {"3", "Adjournment", "adjournment", 1800, ""}},
       {{1, "Award the sidewalk repair contract to the lowest bidder", "Helen Fischer", "Samuel Okafor",
         kFullCouncilYea}},
       "published"},
      // The planning committee two months ago, archived.
      {"Planning Committee Meeting",
       "committee",
       "Planning Committee",
       "Conference Room B",
       demo_date(-2, 20, 17, 30),
       planning,
       {{"Grace Liu", "present"}, {"Omar Haddad", "absent"}, {"Beth Novak", "present"}, {"Laura Bennett", "present"}},
       {{"1", "Riverside Zoning Plan", "discussion", 60, ""}},
       {{0,
         "Send the Riverside zoning plan to a public hearing",
         "Beth Novak",
         "Grace Liu",
         {{"Grace Liu", "yea"}, {"Beth Novak", "yea"}}}},
       "archived"},
      // Next month's public hearing, still being prepared.
      {"Public Hearing: Riverside Zoning Plan",
       "hearing",
       "City Council",
       "Council Chambers, City Hall",
       demo_date(1, 5, 18, 30),
       kCouncil,
       {},
       {{"1", "Call to Order", "call_to_order", std::nullopt, ""},
        {"2", "Staff Presentation", "report", std::nullopt, ""},
        {"3", "Public Comment", "public_comment", std::nullopt, ""}},
       {},
       "draft"},
  };
}

}  // namespace

// Counts months from the first, a day that exists in each month, and clamps the wanted day only
// afterwards. Run in March, demo_date(-1, 31, 18, 0) reaches February, where min(max(31, 1), 28)
// gives the 28th in a common year. hour must be 0 to 23 and minute 0 to 59, the ranges GLib
// accepts.
std::string demo_date(int months, int day, int hour, int minute) {
  GDateTime* now = g_date_time_new_now_local();
  GDateTime* first = g_date_time_new_local(g_date_time_get_year(now), g_date_time_get_month(now), 1, hour, minute, 0);
  GDateTime* month = g_date_time_add_months(first, months);
  int y = g_date_time_get_year(month), m = g_date_time_get_month(month);
  int last = g_date_get_days_in_month(static_cast<GDateMonth>(m), static_cast<GDateYear>(y));
  char text[32];
  // Hour and minute are printed from the arguments, not from the moved date-time, so a
  // daylight-saving change cannot alter them.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:00", y, m, std::min(std::max(day, 1), last), hour, minute);
  g_date_time_unref(month);
  g_date_time_unref(first);
  g_date_time_unref(now);
  return text;
}

int demo_today() {
  GDateTime* now = g_date_time_new_now_local();
  int d = g_date_time_get_day_of_month(now);
  g_date_time_unref(now);
  return d;
}

std::string seed_meeting(MeetingsService& svc, const MeetingPlan& p) {
  json body = {{"title", p.title},
               {"meeting_type", p.type},
               {"body_name", p.body},
               {"location", p.location},
               {"scheduled_start", p.start}};
  if (p.document_id) body["document_id"] = *p.document_id;
  std::string id = svc.create(body)["id"];

  // Attendee ids by name, for the roll call and votes below. Two people of one name would share an
  // entry, the later id replacing the earlier, so names within a plan must differ.
  std::map<std::string, std::string> ids;
  for (const auto& person : p.people)
    ids[person.name] =
        svc.add_attendee(id, {{"name", person.name}, {"title", person.title}, {"role", person.role}})["id"];
  if (!p.roll_call.empty()) {
    json entries = json::array();
    // at() throws std::out_of_range for a name that is not among the plan's people, rather than
    // sending an empty id.
    for (const auto& [name, attendance] : p.roll_call)
      entries.push_back({{"attendee_id", ids.at(name)}, {"attendance", attendance}});
    svc.save_roll_call(id, {{"attendees", entries}});
  }

  // Ids in plan order, so that a motion's item index finds its agenda item: index 1 is the second
  // item. An index past the end throws.
  std::vector<std::string> items;
  for (const auto& it : p.items) {
    json item = {{"title", it.title},
                 {"item_type", it.type},
                 {"item_number", it.number},
                 {"video_timestamp", it.at ? json(*it.at) : json(nullptr)}};
    if (!it.description.empty()) item["description"] = it.description;
    items.push_back(svc.create_agenda_item(id, item)["id"]);
  }
  for (const auto& m : p.motions) {
    json motion = {{"motion_text", m.text}, {"agenda_item_id", items.at(m.item)}, {"moved_by", m.moved_by}};
    if (!m.seconded_by.empty()) motion["seconded_by"] = m.seconded_by;
    std::string motion_id = svc.create_motion(id, motion)["id"];
    // A motion without planned votes stays as create_motion left it.
    if (m.votes.empty()) continue;
    json votes = json::array();
    for (const auto& [name, vote] : m.votes) votes.push_back({{"attendee_id", ids.at(name)}, {"vote", vote}});
    svc.record_votes(id, motion_id, votes);
  }

  const std::string& status = p.status;
  // A meeting that was held was called to order when scheduled and sat as long as its plan says.
  if ((status == "published" || status == "adjourned") && p.start.size() >= 16) {
    GTimeZone* tz = g_time_zone_new_local();
    // The plan's text carries no zone, so the local one is supplied. Text that GLib cannot parse
    // gives null, and both times stay unset.
    if (GDateTime* at = g_date_time_new_from_iso8601(p.start.c_str(), tz)) {
      GDateTime* end = g_date_time_add_minutes(at, p.minutes_sat);
      gchar* text = g_date_time_format(end, "%Y-%m-%dT%H:%M");
      // The first 16 characters are the date and time to the minute. A start ending in T18:00:00
      // with 120 minutes sat gives T18:00 for the call to order and T20:00 for the adjournment.
      svc.update(id, {{"called_to_order_at", p.start.substr(0, 16)}, {"adjourned_at", text}});
      g_free(text);
      g_date_time_unref(end);
      g_date_time_unref(at);
    }
    g_time_zone_unref(tz);
  }
  // Publishing is a call of its own, made after the meeting is adjourned. Other statuses are set
  // directly, and a draft needs no further step.
  if (status == "published") {
    svc.update(id, {{"status", "adjourned"}});
    svc.publish(id);
  } else if (status != "draft") {
    svc.update(id, {{"status", status}});
  }
  return id;
}

bool seed_meetings(Database& db) {
  MeetingsService svc(db);
  // An empty filter matches every meeting, so a single one of whatever status stops the seeding.
  if (!svc.repo().list({}).empty()) return false;
  for (const auto& p : plans()) seed_meeting(svc, p);
  return true;
}

}  // namespace qv
