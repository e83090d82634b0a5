/*
 * Turns one MeetingRecord into a Minutes value and that value into the preview JSON, without
 * touching the database or any file. compose picks the officers first, because the record of facts
 * and the signatures both use them, then builds the roll call, then walks the agenda and gives
 * each item its motions and discussion. Motions left over after that walk go into a closing
 * section. The helpers work on plain values, and the attendee list is read again for each voted
 * motion, so attendance and votes are matched by attendee id. to_json only copies and arranges
 * what compose decided.
 */
#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "minutes/minutes.hh"

namespace qv::minutes {
namespace {

// Counted in whitespace-separated words and applied to a speaker's joined passage, not to single
// transcript rows.
constexpr size_t kSummaryWords = 60;

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// Reading word by word also turns line breaks and repeated blanks into single spaces, even in a
// text short enough to be kept whole.
std::string shortened(const std::string& text) {
  std::istringstream in(text);
  std::string word, out;
  size_t n = 0;
  while (in >> word) {
    // The test runs before the word is added: a text of exactly 60 words comes back without an
    // ellipsis, and the 61st word ends the loop with 60 kept.
    if (n++ == kSummaryWords) return out + " …";
    out += (out.empty() ? "" : " ") + word;
  }
  return out;
}

// "vice_chair" reads "Vice Chair", as the app shows a role.
std::string role_label(const std::string& role) {
  std::string out = role;
  // Only the first underscore is replaced, which suffices for the roles in kRoles.
  if (auto u = out.find('_'); u != std::string::npos) out[u] = ' ';
  bool start = true;
  for (auto& c : out) {
    if (start) c = char(std::toupper(static_cast<unsigned char>(c)));
    start = c == ' ';
  }
  return out;
}

// "Maria Alvarez, Mayor (Chair)": members are the default and go without their role.
std::string person_label(const meetings::Attendee& a) {
  // Name and title are isolated separately, so that right-to-left text in one cannot reorder the
  // commas and brackets around it.
  std::string out = isolated(a.name);
  if (a.title && !a.title->empty()) out += ", " + isolated(*a.title);
  if (a.role != "member") out += " (" + role_label(a.role) + ")";
  return out;
}

// Null and empty both become "unknown", so callers can compare against one keyword and the roll
// call finds a group for such attendees.
std::string attendance_of(const meetings::Attendee& a) {
  std::string at = a.attendance.value_or("");
  return at.empty() ? "unknown" : at;
}

RollCall roll_call_of(const std::vector<meetings::Attendee>& attendees) {
  RollCall rc;
  // The order here is the order in which the headings are shown; each key must equal an attendance
  // keyword for its group to be filled.
  rc.groups = {{"present", "Present", {}}, {"late", "Late", {}},     {"remote", "Remote", {}},
               {"excused", "Excused", {}}, {"absent", "Absent", {}}, {"unknown", "Not recorded", {}}};
  // Clerks, guests and presenters count towards the total too, so they raise the number needed for
  // a quorum.
  rc.quorum.total = int(attendees.size());
  for (const auto& a : attendees) {
    const std::string at = attendance_of(a);
    for (auto& g : rc.groups)
      if (g.key == at) g.names.push_back(person_label(a));
    // Someone with unknown attendance enters neither list but still counts in the total. With two
    // present, one late, one remote, one excused and one unknown, present is 4 and total is 6; 4 *
    // 2 > 6, so there is a quorum.
    if (meetings::counts_as_present(at)) {
      ++rc.quorum.present;
      // A name standing alone is stored as it is; it is isolated only where other words follow it.
      rc.present.push_back(at == "present" ? a.name : isolated(a.name) + " (" + at + ")");
    } else if (at == "absent") {
      rc.absent.push_back(a.name);
    } else if (at == "excused") {
      rc.absent.push_back(isolated(a.name) + " (excused)");
    }
  }
  std::erase_if(rc.groups, [](const NameGroup& g) { return g.names.empty(); });
  return rc;
}

// The first attendee of the first role in roles who attended; failing that, the first of them
// whose attendance was not recorded. One recorded as absent or excused holds no office today.
const meetings::Attendee* officer(const std::vector<meetings::Attendee>& attendees,
                                  std::initializer_list<std::string_view> roles) {
  // Roles form the outer loop, so their order outranks the order of the list: a chair attending
  // remotely is chosen over a present vice chair listed earlier. The pointer returned points into
  // attendees and holds only while that vector is unchanged.
  for (auto role : roles)
    for (const auto& a : attendees)
      if (a.role == role && meetings::counts_as_present(attendance_of(a))) return &a;
  // Reached only when nobody in any of the roles attended, so a present vice chair goes before a
  // chair whose attendance is unknown.
  for (auto role : roles)
    for (const auto& a : attendees)
      if (a.role == role && attendance_of(a) == "unknown") return &a;
  return nullptr;
}

// Decides who is named when holding no vote. A vote that is held gets listed whatever the
// attendee's role.
bool is_voting_member(const meetings::Attendee& a) {
  return a.role == "chair" || a.role == "vice_chair" || a.role == "member";
}

// The rows from the item's time up to the next item's time (the end for the last one).
std::vector<Remark> discussion_of(const meetings::AgendaItem& item, const MeetingRecord& r, bool verbatim) {
  std::vector<Remark> out;
  // Without a timestamp there is no way to place the item in the transcript, so it gets no
  // discussion.
  if (!item.video_timestamp) return out;
  double from = *item.video_timestamp;
  std::optional<double> to;
  // Looks for the nearest later timestamp by time, not by agenda position, so items taken out of
  // order still end correctly. With items at 0, 120, 120 and 300, both items at 120 cover 120 up
  // to 300, because an equal timestamp does not end the range.
  for (const auto& other : r.agenda)
    if (other.video_timestamp && *other.video_timestamp > from && (!to || *other.video_timestamp < *to))
      to = other.video_timestamp;
  for (const auto& row : r.transcript) {
    // A row belongs to the item in which it starts, even if it runs on past the end. One starting
    // exactly at the next item's time goes to that next item.
    if (row.start < from || (to && row.start >= *to)) continue;
    std::string text = trim(row.text);
    // Blank rows are skipped before the speakers are compared, so they do not split a speaker's
    // passage.
    if (text.empty()) continue;
    std::string speaker = row.speaker.empty() ? "Speaker" : row.speaker;
    if (!verbatim && !out.empty() && out.back().speaker == speaker)
      out.back().text += " " + text;
    else
      out.push_back({speaker, text});
  }
  // Shortening waits until all rows are joined; done earlier, the limit would apply to each row
  // and a long passage could still grow without bound.
  if (!verbatim)
    for (auto& remark : out) remark.text = shortened(remark.text);
  return out;
}

// The tally and the names: every vote held under its value, and each member of the body who
// holds none as absent or, when present, as not voting.
MinutesMotion motion_of(const MotionRecord& r, const std::vector<meetings::Attendee>& attendees) {
  const auto& m = r.motion;
  // The status is taken as saved and not worked out again from the votes.
  MinutesMotion out{m.motion_text, m.moved_by, m.seconded_by, m.status};
  out.voted = !r.votes.empty();
  // With no votes held, the counts stay zero and by_name stays empty, so absent members are not
  // listed either.
  if (!out.voted) return out;
  // The counts below read these groups by index, so the first five must keep this order.
  std::vector<NameGroup> groups = {{"yea", "Yea", {}},         {"nay", "Nay", {}},
                                   {"abstain", "Abstain", {}}, {"recused", "Recused", {}},
                                   {"absent", "Absent", {}},   {"not_voting", "Not voting", {}}};
  auto put = [&groups](const std::string& key, const std::string& name) {
    for (auto& g : groups)
      if (g.key == key) g.names.push_back(name);
  };
  for (const auto& a : attendees) {
    const meetings::Vote* held = nullptr;
    // Votes are matched from the attendee's side: if several carry the same attendee id the last
    // one is used, and a vote whose attendee is not in the list is not counted.
    for (const auto& v : r.votes)
      if (v.attendee_id == a.id) held = &v;
    if (held)
      put(held->vote, a.name);
    else if (is_voting_member(a))
      put(meetings::counts_as_present(attendance_of(a)) ? "not_voting" : "absent", a.name);
  }
  // Must come before the empty groups are erased, since erasing shifts the indexes. Three yeas,
  // one nay and one present member without a vote give yea 3, nay 1 and three groups left: Yea,
  // Nay and Not voting. The last has no count of its own.
  out.yea = int(groups[0].names.size());
  out.nay = int(groups[1].names.size());
  out.abstain = int(groups[2].names.size());
  out.recused = int(groups[3].names.size());
  out.absent = int(groups[4].names.size());
  std::erase_if(groups, [](const NameGroup& g) { return g.names.empty(); });
  out.by_name = std::move(groups);
  return out;
}

// The day the meeting was held, else the one it was scheduled for.
std::optional<std::string> meeting_day(const meetings::Meeting& m) {
  return m.called_to_order_at ? m.called_to_order_at : m.scheduled_start;
}

// Cuts the time out by position without converting time zones: "2026-03-04T18:30:00" gives
// "18:30", and a bare date gives an empty string.
std::string clock_of(const std::string& iso) { return iso.size() >= 16 && iso[10] == 'T' ? iso.substr(11, 5) : ""; }

// "City Council — Regular meeting"
std::string heading_of(const meetings::Meeting& m) {
  std::string kind = m.meeting_type + " meeting";
  // The suffix guarantees at least one character, so kind[0] exists even for an empty meeting
  // type.
  kind[0] = char(std::toupper(static_cast<unsigned char>(kind[0])));
  return m.body_name && !m.body_name->empty() ? isolated(*m.body_name) + " — " + kind : kind;
}

// The date and place, the times and the officers, as the minutes state them. The times are
// the ones the clerk recorded on the meeting; the schedule is only mentioned beside a time
// that was not recorded.
std::vector<Fact> record_of(const meetings::Meeting& m, const std::string& date, const meetings::Attendee* chair,
                            const meetings::Attendee* clerk) {
  const std::string none = "Not recorded";
  auto day = meeting_day(m);
  std::vector<Fact> out;
  out.push_back({"Date", date.empty() ? none : date});
  out.push_back({"Location", m.location && !m.location->empty() ? *m.location : none});
  std::string scheduled = m.scheduled_start ? clock_of(*m.scheduled_start) : "";
  // A recorded time wins. Without one, a schedule of 18:30 gives "Not recorded (scheduled for
  // 18:30)", and a schedule with no clock time gives just "Not recorded".
  out.push_back({"Called to order", m.called_to_order_at ? clock_of(*m.called_to_order_at)
                                    : scheduled.empty()  ? none
                                                         : none + " (scheduled for " + scheduled + ")"});
  std::string adjourned = none;
  if (m.adjourned_at) {
    adjourned = clock_of(*m.adjourned_at);
    // A meeting that ran past midnight says on which day it ended.
    if (day && m.adjourned_at->substr(0, 10) != day->substr(0, 10))
      adjourned += " on " + readable_date(*m.adjourned_at);
  }
  out.push_back({"Adjourned", adjourned});
  out.push_back({"Presiding officer", chair ? person_label(*chair) : none});
  out.push_back({"Secretary", clerk ? person_label(*clerk) : none});
  return out;
}

}  // namespace

// Only "verbatim" and "action_item" are tested for; any other template type is composed as a
// summary.
Minutes compose(const MeetingRecord& r, std::string_view template_type) {
  Minutes m;
  m.title = r.meeting.title;
  m.template_type = std::string(template_type);
  m.body_name = r.meeting.body_name;
  m.location = r.meeting.location;
  m.scheduled_start = r.meeting.scheduled_start;
  m.called_to_order_at = r.meeting.called_to_order_at;
  m.adjourned_at = r.meeting.adjourned_at;
  m.heading = heading_of(r.meeting);
  m.approved_on = r.approved_on;
  m.approval = r.approved_on ? "Approved on " + plain_date(*r.approved_on) : "DRAFT — not yet approved";
  // The presiding officer may be the vice chair, but only a clerk can be the secretary. Either may
  // be null, which leaves the name unset and the signature line blank.
  const auto* chair = officer(r.attendees, {"chair", "vice_chair"});
  const auto* clerk = officer(r.attendees, {"clerk"});
  if (chair) m.presiding_officer = chair->name;
  if (clerk) m.secretary = clerk->name;
  m.date = meeting_day(r.meeting) ? readable_date(*meeting_day(r.meeting)) : "";
  m.record = record_of(r.meeting, m.date, chair, clerk);
  if (!r.attendees.empty()) m.roll_call = roll_call_of(r.attendees);

  const bool verbatim = template_type == "verbatim", actions_only = template_type == "action_item";
  // Marks the motions already put under an item, so that the rest can be collected after the loop.
  std::vector<bool> placed(r.motions.size(), false);
  for (size_t position = 0; position < r.agenda.size(); ++position) {
    const auto& item = r.agenda[position];
    // Numbered as the Agenda tab numbers it: its own number, else its place in the agenda.
    const json& own = item.item_number;
    bool numbered = !own.is_null() && own != json("") && own != json(0);
    // The fallback number counts every agenda item, including those left out below, so the fifth
    // item remains 5 in an action item list that skips the first four.
    ItemSection s{numbered ? own : json(position + 1), item.title, item.description, {}, {}};
    for (size_t i = 0; i < r.motions.size(); ++i) {
      if (r.motions[i].motion.agenda_item_id != item.id) continue;
      s.motions.push_back(motion_of(r.motions[i], r.attendees));
      placed[i] = true;
    }
    if (actions_only) {
      // An item with motions is never skipped, so a motion marked as placed does reach the
      // minutes.
      if (s.motions.empty() && item.item_type != "action" && item.item_type != "approval") continue;
    } else {
      s.discussion = discussion_of(item, r, verbatim);
    }
    m.items.push_back(std::move(s));
  }
  ItemSection other{nullptr, "Other Business", std::nullopt, {}, {}};
  // Catches motions without an agenda item and those whose item id is not in this agenda. They are
  // kept for every template type.
  for (size_t i = 0; i < r.motions.size(); ++i)
    if (!placed[i]) other.motions.push_back(motion_of(r.motions[i], r.attendees));
  if (!other.motions.empty()) m.items.push_back(std::move(other));
  m.attestation = {{"Respectfully submitted,", m.secretary.value_or(""), "Secretary"},
                   {"Attest:", m.presiding_officer.value_or(""), "Presiding officer"}};
  return m;
}

namespace {

// The key's name varies: "attendance" for the roll call, "vote" for a motion.
json groups_json(const std::vector<NameGroup>& groups, const char* key_name) {
  json out = json::array();
  for (const auto& g : groups) out.push_back({{key_name, g.key}, {"label", g.label}, {"names", g.names}});
  return out;
}

}  // namespace

json to_json(const Minutes& m) {
  // A missing value is sent as null, so the key is present either way.
  auto optional = [](const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); };
  json sections = json::array();
  // Sections are in reading order: the roll call if there is one, then the items, then the
  // attestation.
  if (m.roll_call)
    sections.push_back({{"type", "roll_call"},
                        {"present", m.roll_call->present},
                        {"absent", m.roll_call->absent},
                        {"groups", groups_json(m.roll_call->groups, "attendance")},
                        {"quorum", m.roll_call->quorum.reached()},
                        {"quorum_line", quorum_line(*m.roll_call)},
                        {"present_count", m.roll_call->quorum.present},
                        {"total", m.roll_call->quorum.total}});
  for (const auto& item : m.items) {
    json motions = json::array(), discussion = json::array();
    for (const auto& mo : item.motions)
      motions.push_back({{"text", mo.text},
                         {"moved_by", optional(mo.moved_by)},
                         {"seconded_by", optional(mo.seconded_by)},
                         {"status", mo.status},
                         {"voted", mo.voted},
                         {"yea", mo.yea},
                         {"nay", mo.nay},
                         {"abstain", mo.abstain},
                         {"recused", mo.recused},
                         {"absent", mo.absent},
                         {"votes", groups_json(mo.by_name, "vote")}});
    for (const auto& r : item.discussion) discussion.push_back({{"speaker", r.speaker}, {"text", r.text}});
    sections.push_back({{"type", "agenda_item"},
                        {"item_number", item.item_number},
                        {"title", item.title},
                        {"description", optional(item.description)},
                        {"motions", motions},
                        {"discussion", discussion}});
  }
  json signatures = json::array();
  for (const auto& s : m.attestation)
    signatures.push_back({{"intro", s.intro}, {"name", s.name}, {"office", s.office}});
  sections.push_back({{"type", "attestation"}, {"approval", m.approval}, {"signatures", signatures}});
  json record = json::array();
  for (const auto& f : m.record) record.push_back({{"label", f.label}, {"value", f.value}});
  return {{"title", m.title},
          {"template_type", m.template_type},
          {"heading", m.heading},
          {"body_name", optional(m.body_name)},
          {"location", optional(m.location)},
          {"scheduled_start", optional(m.scheduled_start)},
          {"called_to_order_at", optional(m.called_to_order_at)},
          {"adjourned_at", optional(m.adjourned_at)},
          {"presiding_officer", optional(m.presiding_officer)},
          {"secretary", optional(m.secretary)},
          {"approval",
           {{"state", m.approved_on ? "approved" : "draft"},
            {"approved_on", optional(m.approved_on)},
            {"label", m.approval}}},
          {"record", record},
          {"sections", sections}};
}

}  // namespace qv::minutes
