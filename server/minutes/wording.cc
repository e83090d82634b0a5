// How the minutes word what they report: statuses, results, dates and names.
#include <glib.h>

#include <cstdio>

#include "minutes/minutes.hh"

namespace qv::minutes {
namespace {

// parts_of leaves h and mi either both set or both -1, so testing h alone tells whether there is a
// time.
struct Parts {
  int y = 0, mo = 0, d = 0, h = -1, mi = -1;
};

// The date (and time, when given) of an ISO text; nullopt for anything else.
std::optional<Parts> parts_of(const std::string& iso) {
  Parts p;
  // Three fields are enough, so a bare date passes. The calendar check then turns away dates that
  // do not exist, such as 2023-02-30.
  if (std::sscanf(iso.c_str(), "%4d-%2d-%2dT%2d:%2d", &p.y, &p.mo, &p.d, &p.h, &p.mi) < 3 ||
      !g_date_valid_dmy(GDateDay(p.d), GDateMonth(p.mo), GDateYear(p.y)))
    return std::nullopt;
  // An hour without minutes, or a time out of range, costs the time but not the date:
  // "2024-05-06T25:10" counts as a date alone.
  if (p.h < 0 || p.h > 23 || p.mi < 0 || p.mi > 59) p.h = p.mi = -1;
  return p;
}

const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};

std::string day_month_year(const Parts& p) {
  return std::to_string(p.d) + " " + kMonths[p.mo - 1] + " " + std::to_string(p.y);
}

// Needs a real calendar date, which parts_of has already checked. GLib numbers Monday as 1, hence
// the minus one in the lookup.
std::string weekday_date(const Parts& p) {
  static const char* kDays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
  GDate* date = g_date_new_dmy(GDateDay(p.d), GDateMonth(p.mo), GDateYear(p.y));
  std::string out = std::string(kDays[g_date_get_weekday(date) - 1]) + ", " + day_month_year(p);
  g_date_free(date);
  return out;
}

std::string two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

}  // namespace

std::string status_label(std::string_view status) {
  if (status == "no_quorum") return "No quorum";
  std::string out(status);
  for (auto& c : out)
    if (c == '_') c = ' ';
  // The cast is needed because toupper is undefined for negative char values. A status "not_voted"
  // comes out as "Not voted".
  if (!out.empty()) out[0] = char(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

// The number may be stored as a JSON string or a JSON number, so 3 and "3" both give "3. " before
// the title. Any other type, or an empty string, leaves the title alone.
std::string item_heading(const ItemSection& item) {
  std::string number;
  if (item.item_number.is_string())
    number = item.item_number.get<std::string>();
  else if (item.item_number.is_number())
    number = item.item_number.dump();
  return number.empty() ? item.title : isolated(number) + ". " + isolated(item.title);
}

std::string quorum_line(const RollCall& rc) {
  return std::string(rc.quorum.reached() ? "Yes" : "No") + " (" + std::to_string(rc.quorum.present) + " of " +
         std::to_string(rc.quorum.total) + " present)";
}

// Without a mover the result is empty even if a seconder is recorded, and render_text then drops
// the line.
std::string mover_line(const MinutesMotion& m) {
  if (!m.moved_by || m.moved_by->empty()) return "";
  return "Moved by: " + isolated(*m.moved_by) +
         " | Seconded by: " + (m.seconded_by && !m.seconded_by->empty() ? isolated(*m.seconded_by) : "—");
}

std::string result_line(const MinutesMotion& m) {
  std::string out = status_label(m.status);
  if (m.voted)
    out += " (Yea: " + std::to_string(m.yea) + ", Nay: " + std::to_string(m.nay) +
           ", Abstain: " + std::to_string(m.abstain) + ", Recused: " + std::to_string(m.recused) +
           ", Absent: " + std::to_string(m.absent) + ")";
  return out;
}

// Text that does not parse is returned unchanged. The time is shown as written, with no zone
// conversion: "2024-05-06T09:05" gives "Monday, 6 May 2024, 09:05".
std::string readable_start(const std::string& iso) {
  auto p = parts_of(iso);
  if (!p) return iso;
  std::string out = weekday_date(*p);
  if (p->h >= 0) out += ", " + two(p->h) + ":" + two(p->mi);
  return out;
}

std::string readable_date(const std::string& iso) {
  auto p = parts_of(iso);
  return p ? weekday_date(*p) : iso;
}

std::string plain_date(const std::string& iso) {
  auto p = parts_of(iso);
  return p ? day_month_year(*p) : iso;
}

std::string join_names(const std::vector<std::string>& names) {
  std::string s;
  for (const auto& n : names) s += (s.empty() ? "" : ", ") + isolated(n);
  return s;
}

// Wraps text in a first-strong isolate (U+2068 to U+2069) when it holds right-to-left characters
// or direction controls, so its direction is worked out apart from the words around it. Other text
// comes back unchanged, without invisible characters.
std::string isolated(std::string_view text) {
  // The GLib calls in the loop require valid UTF-8, so anything else is returned before they run.
  if (!g_utf8_validate(text.data(), gssize(text.size()), nullptr)) return std::string(text);
  for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    bool control =
        c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    // One character in these ranges is enough: a name with the Hebrew letter U+05D0 falls in the
    // first and is wrapped whole.
    bool rtl = (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
               (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
    if (control || rtl) return "\u2068" + std::string(text) + "\u2069";
  }
  return std::string(text);
}

}  // namespace qv::minutes
