#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "minutes/minutes.hh"

namespace qv::minutes {
namespace {

constexpr size_t kSummaryWords = 60;

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

std::string shortened(const std::string& text) {
  std::istringstream in(text);
  std::string word, out;
  size_t n = 0;
  while (in >> word) {
    if (n++ == kSummaryWords) return out + " …";
    out += (out.empty() ? "" : " ") + word;
  }
  return out;
}

RollCall roll_call_of(const std::vector<meetings::Attendee>& attendees) {
  RollCall rc;
  rc.quorum.total = int(attendees.size());
  for (const auto& a : attendees) {
    const std::string at = a.attendance.value_or("");
    if (meetings::counts_as_present(at)) {
      ++rc.quorum.present;
      rc.present.push_back(at == "present" ? a.name : a.name + " (" + at + ")");
    } else if (at == "absent") {
      rc.absent.push_back(a.name);
    } else if (at == "excused") {
      rc.absent.push_back(a.name + " (excused)");
    }
  }
  return rc;
}

// The rows from the item's time up to the next item's time (the end for the last one).
std::vector<Remark> discussion_of(const meetings::AgendaItem& item, const MeetingRecord& r, bool verbatim) {
  std::vector<Remark> out;
  if (!item.video_timestamp) return out;
  double from = *item.video_timestamp;
  std::optional<double> to;
  for (const auto& other : r.agenda)
    if (other.video_timestamp && *other.video_timestamp > from && (!to || *other.video_timestamp < *to))
      to = other.video_timestamp;
  for (const auto& row : r.transcript) {
    if (row.start < from || (to && row.start >= *to)) continue;
    std::string text = trim(row.text);
    if (text.empty()) continue;
    std::string speaker = row.speaker.empty() ? "Speaker" : row.speaker;
    if (!verbatim && !out.empty() && out.back().speaker == speaker)
      out.back().text += " " + text;
    else
      out.push_back({speaker, text});
  }
  if (!verbatim)
    for (auto& remark : out) remark.text = shortened(remark.text);
  return out;
}

MinutesMotion motion_of(const meetings::Motion& m, const meetings::Tally& t) {
  return {m.motion_text, m.moved_by, m.seconded_by, m.status, t.yea, t.nay, t.abstain};
}

}  // namespace

Minutes compose(const MeetingRecord& r, std::string_view template_type) {
  Minutes m;
  m.title = r.meeting.title;
  m.template_type = std::string(template_type);
  m.body_name = r.meeting.body_name;
  m.location = r.meeting.location;
  m.scheduled_start = r.meeting.scheduled_start;
  if (!r.attendees.empty()) m.roll_call = roll_call_of(r.attendees);

  const bool verbatim = template_type == "verbatim", actions_only = template_type == "action_item";
  std::vector<bool> placed(r.motions.size(), false);
  for (const auto& item : r.agenda) {
    ItemSection s{item.item_number, item.title, item.description, {}, {}};
    for (size_t i = 0; i < r.motions.size(); ++i) {
      if (r.motions[i].first.agenda_item_id != item.id) continue;
      s.motions.push_back(motion_of(r.motions[i].first, r.motions[i].second));
      placed[i] = true;
    }
    if (actions_only) {
      if (s.motions.empty() && item.item_type != "action" && item.item_type != "approval") continue;
    } else {
      s.discussion = discussion_of(item, r, verbatim);
    }
    m.items.push_back(std::move(s));
  }
  ItemSection other{nullptr, "Other Business", std::nullopt, {}, {}};
  for (size_t i = 0; i < r.motions.size(); ++i)
    if (!placed[i]) other.motions.push_back(motion_of(r.motions[i].first, r.motions[i].second));
  if (!other.motions.empty()) m.items.push_back(std::move(other));
  return m;
}

json to_json(const Minutes& m) {
  auto optional = [](const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); };
  json sections = json::array();
  if (m.roll_call)
    sections.push_back({{"type", "roll_call"},
                        {"present", m.roll_call->present},
                        {"absent", m.roll_call->absent},
                        {"quorum", m.roll_call->quorum.reached()},
                        {"present_count", m.roll_call->quorum.present},
                        {"total", m.roll_call->quorum.total}});
  for (const auto& item : m.items) {
    json motions = json::array(), discussion = json::array();
    for (const auto& mo : item.motions)
      motions.push_back({{"text", mo.text},
                         {"moved_by", optional(mo.moved_by)},
                         {"seconded_by", optional(mo.seconded_by)},
                         {"status", mo.status},
                         {"yea", mo.yea},
                         {"nay", mo.nay},
                         {"abstain", mo.abstain}});
    for (const auto& r : item.discussion) discussion.push_back({{"speaker", r.speaker}, {"text", r.text}});
    sections.push_back({{"type", "agenda_item"},
                        {"item_number", item.item_number},
                        {"title", item.title},
                        {"description", optional(item.description)},
                        {"motions", motions},
                        {"discussion", discussion}});
  }
  return {{"title", m.title},
          {"template_type", m.template_type},
          {"body_name", optional(m.body_name)},
          {"location", optional(m.location)},
          {"scheduled_start", optional(m.scheduled_start)},
          {"sections", sections}};
}

std::string item_heading(const ItemSection& item) {
  std::string number;
  if (item.item_number.is_string())
    number = item.item_number.get<std::string>();
  else if (item.item_number.is_number())
    number = item.item_number.dump();
  return number.empty() ? item.title : number + ". " + item.title;
}

std::string quorum_line(const RollCall& rc) {
  return std::string(rc.quorum.reached() ? "Yes" : "No") + " (" + std::to_string(rc.quorum.present) + " of " +
         std::to_string(rc.quorum.total) + " present)";
}

std::string mover_line(const MinutesMotion& m) {
  if (!m.moved_by || m.moved_by->empty()) return "";
  return "Moved by: " + *m.moved_by +
         " | Seconded by: " + (m.seconded_by && !m.seconded_by->empty() ? *m.seconded_by : "—");
}

std::string upper(std::string_view status) {
  std::string out(status);
  for (auto& c : out) c = c == '_' ? ' ' : char(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string result_line(const MinutesMotion& m) {
  return upper(m.status) + " (Yea: " + std::to_string(m.yea) + ", Nay: " + std::to_string(m.nay) +
         ", Abstain: " + std::to_string(m.abstain) + ")";
}

std::string readable_start(const std::string& iso) {
  int y = 0, mo = 0, d = 0, h = -1, mi = -1;
  if (std::sscanf(iso.c_str(), "%4d-%2d-%2dT%2d:%2d", &y, &mo, &d, &h, &mi) < 3 ||
      !g_date_valid_dmy(GDateDay(d), GDateMonth(mo), GDateYear(y)))
    return iso;
  static const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                  "July",    "August",   "September", "October", "November", "December"};
  static const char* kDays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
  GDate* date = g_date_new_dmy(GDateDay(d), GDateMonth(mo), GDateYear(y));
  std::string out = std::string(kDays[g_date_get_weekday(date) - 1]) + ", " + std::to_string(d) + " " +
                    kMonths[mo - 1] + " " + std::to_string(y);
  g_date_free(date);
  auto two = [](int n) { return (n < 10 ? "0" : "") + std::to_string(n); };
  if (h >= 0 && h < 24 && mi >= 0 && mi < 60) out += ", " + two(h) + ":" + two(mi);
  return out;
}

std::string subtitle_line(const Minutes& m) {
  std::string out;
  auto add = [&out](const std::optional<std::string>& v, bool date) {
    if (v && !v->empty()) out += (out.empty() ? "" : " | ") + (date ? readable_start(*v) : *v);
  };
  add(m.body_name, false);
  add(m.location, false);
  add(m.scheduled_start, true);
  return out;
}

}  // namespace qv::minutes
