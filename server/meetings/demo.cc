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

struct Person {
  const char* name;
  const char* title;
  const char* role;
};

const char* kLinkedTitle = "City Council Regular Meeting";

const std::vector<Person> kCouncil = {
    {"Maria Alvarez", "Mayor", "chair"},
    {"David Chen", "Council Member", "vice_chair"},
    {"Priya Natarajan", "Council Member", "member"},
    {"Samuel Okafor", "Council Member", "member"},
    {"Helen Fischer", "Council Member", "member"},
    {"Laura Bennett", "City Clerk", "clerk"},
    {"Tom Reyes", "Parks Director", "presenter"},
};

struct Item {
  const char* number;
  const char* title;
  const char* type;
  std::optional<double> at;  // seconds into the recording; none before it is recorded
  const char* description;
};

struct MotionPlan {
  size_t item;  // index into the meeting's items
  const char* text;
  const char* moved_by;
  const char* seconded_by;
  std::map<std::string, std::string> votes;  // attendee name -> vote
};

struct MeetingPlan {
  const char* title;
  const char* type;
  const char* body;
  const char* location;
  std::string start;
  std::vector<Person> people;
  std::map<std::string, std::string> roll_call;  // name -> attendance; empty: not taken
  std::vector<Item> items;
  std::vector<MotionPlan> motions;
  const char* status;  // what the meeting ends as
  std::optional<std::string> document_id;
};

// Local date-time text of the given day in the month `months` away from this one, the day
// clamped to that month's length.
std::string in_month(int months, int day, int hour, int minute) {
  GDateTime* now = g_date_time_new_now_local();
  GDateTime* first = g_date_time_new_local(g_date_time_get_year(now), g_date_time_get_month(now), 1, hour, minute, 0);
  GDateTime* month = g_date_time_add_months(first, months);
  int y = g_date_time_get_year(month), m = g_date_time_get_month(month);
  int last = g_date_get_days_in_month(static_cast<GDateMonth>(m), static_cast<GDateYear>(y));
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:00", y, m, std::min(std::max(day, 1), last), hour, minute);
  g_date_time_unref(month);
  g_date_time_unref(first);
  g_date_time_unref(now);
  return text;
}

int today() {
  GDateTime* now = g_date_time_new_now_local();
  int d = g_date_time_get_day_of_month(now);
  g_date_time_unref(now);
  return d;
}

void seed(MeetingsService& svc, const MeetingPlan& p) {
  json body = {{"title", p.title},
               {"meeting_type", p.type},
               {"body_name", p.body},
               {"location", p.location},
               {"scheduled_start", p.start}};
  if (p.document_id) body["document_id"] = *p.document_id;
  std::string id = svc.create(body)["id"];

  std::map<std::string, std::string> ids;
  for (const auto& person : p.people)
    ids[person.name] =
        svc.add_attendee(id, {{"name", person.name}, {"title", person.title}, {"role", person.role}})["id"];
  if (!p.roll_call.empty()) {
    json entries = json::array();
    for (const auto& [name, attendance] : p.roll_call)
      entries.push_back({{"attendee_id", ids.at(name)}, {"attendance", attendance}});
    svc.save_roll_call(id, {{"attendees", entries}});
  }

  std::vector<std::string> items;
  for (const auto& it : p.items) {
    json item = {{"title", it.title},
                 {"item_type", it.type},
                 {"item_number", it.number},
                 {"video_timestamp", it.at ? json(*it.at) : json(nullptr)}};
    if (it.description) item["description"] = it.description;
    items.push_back(svc.create_agenda_item(id, item)["id"]);
  }
  for (const auto& m : p.motions) {
    json motion = {{"motion_text", m.text}, {"agenda_item_id", items.at(m.item)}, {"moved_by", m.moved_by}};
    if (m.seconded_by) motion["seconded_by"] = m.seconded_by;
    std::string motion_id = svc.create_motion(id, motion)["id"];
    if (m.votes.empty()) continue;
    json votes = json::array();
    for (const auto& [name, vote] : m.votes) votes.push_back({{"attendee_id", ids.at(name)}, {"vote", vote}});
    svc.record_votes(id, motion_id, votes);
  }

  std::string status = p.status;
  // A meeting that was held was called to order when scheduled and sat for two hours.
  if ((status == "published" || status == "adjourned") && p.start.size() >= 16) {
    GTimeZone* tz = g_time_zone_new_local();
    if (GDateTime* at = g_date_time_new_from_iso8601(p.start.c_str(), tz)) {
      GDateTime* end = g_date_time_add_hours(at, 2);
      gchar* text = g_date_time_format(end, "%Y-%m-%dT%H:%M");
      svc.update(id, {{"called_to_order_at", p.start.substr(0, 16)}, {"adjourned_at", text}});
      g_free(text);
      g_date_time_unref(end);
      g_date_time_unref(at);
    }
    g_time_zone_unref(tz);
  }
  if (status == "published") {
    svc.update(id, {{"status", "adjourned"}});
    svc.publish(id);
  } else if (status != "draft") {
    svc.update(id, {{"status", status}});
  }
}

const std::map<std::string, std::string> kFullCouncilYea = {{"Maria Alvarez", "yea"},
                                                            {"David Chen", "yea"},
                                                            {"Priya Natarajan", "yea"},
                                                            {"Samuel Okafor", "yea"},
                                                            {"Helen Fischer", "yea"}};

std::vector<MeetingPlan> plans(const std::optional<std::string>& document_id) {
  const std::vector<Person> planning = {{"Grace Liu", "Commission Chair", "chair"},
                                        {"Omar Haddad", "Commissioner", "member"},
                                        {"Beth Novak", "Commissioner", "member"},
                                        {"Laura Bennett", "City Clerk", "clerk"}};
  int day = today();
  return {
      // This month's regular meeting, held and published, with its recording.
      {kLinkedTitle,
       "regular",
       "City Council",
       "Council Chambers, City Hall",
       in_month(0, day > 7 ? day - 7 : 1, 18, 0),
       kCouncil,
       {{"Maria Alvarez", "present"},
        {"David Chen", "present"},
        {"Priya Natarajan", "late"},
        {"Samuel Okafor", "remote"},
        {"Helen Fischer", "excused"},
        {"Laura Bennett", "present"},
        {"Tom Reyes", "present"}},
       {{"1", "Call to Order", "call_to_order", 0, nullptr},
        {"2", "Roll Call", "roll_call", 4, nullptr},
        {"3", "Approval of the Minutes", "approval", 6, "Minutes of the previous regular meeting."},
        {"4", "Library Budget for Next Year", "action", 11,
         "The library board presents its budget, including longer opening hours."},
        {"5", "Public Comment", "public_comment", 14, nullptr},
        {"6", "Adjournment", "adjournment", 16, nullptr}},
       {{2,
         "Approve the minutes of the previous regular meeting",
         "Priya Natarajan",
         "David Chen",
         {{"Maria Alvarez", "yea"}, {"David Chen", "yea"}, {"Priya Natarajan", "yea"}, {"Samuel Okafor", "yea"}}},
        {3,
         "Adopt the library budget as presented",
         "Samuel Okafor",
         "David Chen",
         {{"Maria Alvarez", "yea"}, {"David Chen", "abstain"}, {"Priya Natarajan", "nay"}, {"Samuel Okafor", "yea"}}},
        {3,
         "Open the main library on Sundays",
         "Samuel Okafor",
         nullptr,
         {{"Maria Alvarez", "nay"}, {"David Chen", "recused"}, {"Priya Natarajan", "nay"}, {"Samuel Okafor", "yea"}}},
        {5,
         "Adjourn the meeting",
         "David Chen",
         "Priya Natarajan",
         {{"Maria Alvarez", "yea"}, {"David Chen", "yea"}, {"Priya Natarajan", "yea"}, {"Samuel Okafor", "yea"}}}},
       "published",
       document_id},
      // Today's budget workshop, in session: roll call taken, a motion not yet voted on.
      {"Budget Workshop",
       "workshop",
       "City Council",
       "Room 201, City Hall",
       in_month(0, day, 19, 0),
       kCouncil,
       {{"Maria Alvarez", "present"},
        {"David Chen", "present"},
        {"Priya Natarajan", "present"},
        {"Samuel Okafor", "absent"},
        {"Helen Fischer", "present"},
        {"Laura Bennett", "present"},
        {"Tom Reyes", "present"}},
       {{"1", "Call to Order", "call_to_order", 0, nullptr},
        {"2", "Parks Department Budget", "report", 120, "Presented by the parks director."},
        {"3", "Adjournment", "adjournment", 2400, nullptr}},
       {{1, "Ask staff for a parks budget with a 3% increase", "Helen Fischer", "Maria Alvarez", {}}},
       "live",
       std::nullopt},
      // Last month's regular meeting, published.
      {"City Council Regular Meeting",
       "regular",
       "City Council",
       "Council Chambers, City Hall",
       in_month(-1, 14, 18, 0),
       kCouncil,
       {{"Maria Alvarez", "present"},
        {"David Chen", "present"},
        {"Priya Natarajan", "present"},
        {"Samuel Okafor", "present"},
        {"Helen Fischer", "present"},
        {"Laura Bennett", "present"},
        {"Tom Reyes", "absent"}},
       {{"1", "Call to Order", "call_to_order", 0, nullptr},
        {"2", "Sidewalk Repair Contract", "action", 300, nullptr},
        {"3", "Adjournment", "adjournment", 1800, nullptr}},
       {{1, "Award the sidewalk repair contract to the lowest bidder", "Helen Fischer", "Samuel Okafor",
         kFullCouncilYea}},
       "published",
       std::nullopt},
      // The planning committee two months ago, archived.
      {"Planning Committee Meeting",
       "committee",
       "Planning Committee",
       "Conference Room B",
       in_month(-2, 20, 17, 30),
       planning,
       {{"Grace Liu", "present"}, {"Omar Haddad", "absent"}, {"Beth Novak", "present"}, {"Laura Bennett", "present"}},
       {{"1", "Riverside Zoning Plan", "discussion", 60, nullptr}},
       {{0,
         "Send the Riverside zoning plan to a public hearing",
         "Beth Novak",
         "Grace Liu",
         {{"Grace Liu", "yea"}, {"Beth Novak", "yea"}}}},
       "archived",
       std::nullopt},
      // Next month's public hearing, still being prepared.
      {"Public Hearing: Riverside Zoning Plan",
       "hearing",
       "City Council",
       "Council Chambers, City Hall",
       in_month(1, 5, 18, 30),
       kCouncil,
       {},
       {{"1", "Call to Order", "call_to_order", std::nullopt, nullptr},
        {"2", "Staff Presentation", "report", std::nullopt, nullptr},
        {"3", "Public Comment", "public_comment", std::nullopt, nullptr}},
       {},
       "draft",
       std::nullopt},
  };
}

}  // namespace

void seed_meetings_demo(Database& db) { seed_meetings(db, std::nullopt); }

void link_meetings_demo_document(MeetingsDomain& meetings, const std::string& document_id) {
  auto& svc = meetings.service();
  meetings::MeetingFilter published;
  published.status = "published";
  published.start_prefix = in_month(0, 1, 0, 0).substr(0, 7);
  for (const auto& m : svc.repo().list(published))
    if (m.title == kLinkedTitle && !m.document_id) svc.update(meetings::id_text(m.id), {{"document_id", document_id}});
}

bool seed_meetings(Database& db, const std::optional<std::string>& document_id) {
  MeetingsService svc(db);
  if (!svc.repo().list({}).empty()) return false;
  for (const auto& p : plans(document_id)) seed(svc, p);
  return true;
}

}  // namespace qv
