#include <glib.h>

#include "minutes/render.hh"

namespace qv::minutes {

std::string kind_label(std::string_view template_type) {
  if (template_type == "verbatim") return "Verbatim minutes";
  if (template_type == "action_item") return "Minutes: action items";
  return "Summary minutes";
}

std::string render_text(const Minutes& m) {
  std::string out =
      m.title + "\n" + std::string(g_utf8_strlen(m.title.c_str(), -1), '=') + "\n" + kind_label(m.template_type) + "\n";
  if (auto sub = subtitle_line(m); !sub.empty()) out += sub + "\n";
  auto join = [](const std::vector<std::string>& names) {
    std::string s;
    for (const auto& n : names) s += (s.empty() ? "" : ", ") + n;
    return s;
  };
  if (m.roll_call) {
    out += "\nROLL CALL\n";
    if (!m.roll_call->present.empty()) out += "Present: " + join(m.roll_call->present) + "\n";
    if (!m.roll_call->absent.empty()) out += "Absent: " + join(m.roll_call->absent) + "\n";
    out += "Quorum: " + quorum_line(*m.roll_call) + "\n";
  }
  for (const auto& item : m.items) {
    out += "\n" + item_heading(item) + "\n";
    if (item.description && !item.description->empty()) out += *item.description + "\n";
    for (const auto& mo : item.motions) {
      out += "\n  MOTION: " + mo.text + "\n";
      if (auto line = mover_line(mo); !line.empty()) out += "  " + line + "\n";
      out += "  Result: " + result_line(mo) + "\n";
    }
    if (!item.discussion.empty()) {
      out += "\n  Discussion\n";
      for (const auto& r : item.discussion) out += "  [" + r.speaker + "]: " + r.text + "\n";
    }
  }
  if (!m.roll_call && m.items.empty()) out += "\nNo roll call or agenda was recorded for this meeting.\n";
  return out;
}

}  // namespace qv::minutes
