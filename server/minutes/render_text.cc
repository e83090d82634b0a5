/*
 * Builds the minutes as one plain-text string from top to bottom: title block, record lines, roll
 * call, agenda items with their motions and discussion, then the signature blocks. The wording
 * helpers supply headings, results and names, so the code here settles order, indentation and
 * which empty parts are left out.
 */
#include <glib.h>

#include "minutes/render.hh"

namespace qv::minutes {

std::string kind_label(std::string_view template_type) {
  if (template_type == "verbatim") return "Verbatim minutes";
  if (template_type == "action_item") return "Minutes: action items";
  return "Summary minutes";
}

// The name is isolated so that a right-to-left name cannot pull the comma and the office out of
// order.
std::string signer_line(const Signature& s) { return s.name.empty() ? s.office : isolated(s.name) + ", " + s.office; }

std::string render_text(const Minutes& m) {
  // The underline counts characters, not bytes: "Café" gets four signs, not five.
  std::string out = m.title + "\n" + std::string(g_utf8_strlen(m.title.c_str(), -1), '=') + "\n" +
                    kind_label(m.template_type) + "\n" + m.heading + "\n" + m.approval + "\n\n";
  // Values line up in column 21: "Date" is followed by its colon and 15 spaces. The count is in
  // bytes, for labels of up to 19.
  for (const auto& f : m.record) out += f.label + ":" + std::string(19 - f.label.size(), ' ') + f.value + "\n";
  if (m.roll_call) {
    out += "\nROLL CALL\n";
    for (const auto& g : m.roll_call->groups) out += g.label + ": " + join_names(g.names) + "\n";
    out += "Quorum: " + quorum_line(*m.roll_call) + "\n";
  }
  for (const auto& item : m.items) {
    out += "\n" + item_heading(item) + "\n";
    if (item.description && !item.description->empty()) out += *item.description + "\n";
    for (const auto& mo : item.motions) {
      out += "\n  MOTION: " + mo.text + "\n";
      if (auto line = mover_line(mo); !line.empty()) out += "  " + line + "\n";
      out += "  Result: " + result_line(mo) + "\n";
      for (const auto& g : mo.by_name) out += "    " + g.label + ": " + join_names(g.names) + "\n";
    }
    if (!item.discussion.empty()) {
      out += "\n  Discussion\n";
      for (const auto& r : item.discussion) out += "  [" + r.speaker + "]: " + r.text + "\n";
    }
  }
  if (!m.roll_call && m.items.empty()) out += "\nNo roll call or agenda was recorded for this meeting.\n";
  out += "\nATTESTATION\n" + m.approval + "\n";
  for (const auto& s : m.attestation)
    out += "\n" + s.intro + "\n\n______________________________    Date: ______________\n" + signer_line(s) + "\n";
  return out;
}

}  // namespace qv::minutes
