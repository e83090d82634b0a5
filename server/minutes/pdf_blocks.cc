/*
 * Turns a meeting's minutes into a flat list of styled blocks, in reading order from title to
 * attestation. Small lambdas append to one output vector, and some later lines adjust the block
 * just appended, so the order of the calls is the order on the page. Nothing here measures text:
 * widths and spacing are in points, and page breaks are only hinted at through keep_with_next and
 * keep_space, which the PDF writer's pager acts on.
 */
#include "minutes/pdf_blocks.hh"

#include <glib.h>

#include "minutes/render.hh"

namespace qv::minutes {
namespace {

// Split into a 120-point label column and the remaining 260 points for the value.
constexpr double kRecordWidth = 380;

// Text from the minutes must pass through here before it joins markup, or a "&" or "<" in a name
// would break Pango's parsing. GLib allocates the result, so it is copied and then freed.
std::string esc(const std::string& text) {
  char* e = g_markup_escape_text(text.c_str(), -1);
  std::string out = e;
  g_free(e);
  return out;
}

}  // namespace

std::vector<PdfBlock> pdf_blocks(const Minutes& m) {
  std::vector<PdfBlock> out;
  // Takes finished markup, so callers escape first; labelled and heading take plain text and
  // escape it themselves.
  auto text = [&out](std::string markup, double indent = 0) {
    PdfBlock b;
    b.markup = std::move(markup);
    b.indent = indent;
    out.push_back(std::move(b));
  };
  auto labelled = [&text](const std::string& label, const std::string& value, double indent = 0) {
    text("<b>" + esc(label) + ":</b> " + esc(value), indent);
  };
  auto heading = [&out](const std::string& t, const char* font, double before) {
    PdfBlock b;
    b.markup = esc(t);
    b.font = font;
    b.before = before;
    b.keep_with_next = true;
    out.push_back(std::move(b));
  };
  auto centred = [&out](std::string markup, const char* font, double after = 6) {
    PdfBlock b;
    b.markup = std::move(markup);
    b.font = font;
    b.centred = true;
    b.after = after;
    out.push_back(std::move(b));
  };
  const bool approved = m.approved_on.has_value();
  centred(esc(m.title), "DejaVu Serif Bold 20");
  centred("<span foreground=\"#555555\">" + esc(kind_label(m.template_type)) + "</span>", "DejaVu Serif Italic 12");
  centred("<span foreground=\"#555555\">" + esc(m.heading) + "</span>", "DejaVu Serif 11");
  centred(std::string("<span foreground=\"") + (approved ? "#2E7D32" : "#B00020") + "\">" + esc(m.approval) + "</span>",
          "DejaVu Sans Bold 11", 14);
  PdfBlock record;
  record.font = "DejaVu Serif 10";
  record.widths = {120, kRecordWidth - 120};
  record.header = false;
  for (const auto& f : m.record) record.rows.push_back({"<b>" + esc(f.label) + "</b>", esc(f.value)});
  record.after = 8;
  out.push_back(std::move(record));
  if (m.roll_call) {
    heading("Roll Call", "DejaVu Sans Bold 14", 14);
    for (const auto& g : m.roll_call->groups) labelled(g.label, join_names(g.names));
    labelled("Quorum", quorum_line(*m.roll_call));
  }
  for (const auto& item : m.items) {
    heading(item_heading(item), "DejaVu Sans Bold 14", 14);
    if (item.description && !item.description->empty()) text(esc(*item.description));
    for (const auto& mo : item.motions) {
      PdfBlock motion;
      motion.markup = "<b>MOTION:</b> " + esc(mo.text);
      motion.indent = 18;
      motion.before = 4;
      motion.keep_with_next = true;
      out.push_back(motion);
      if (auto line = mover_line(mo); !line.empty()) text("<span foreground=\"#555555\">" + esc(line) + "</span>", 18);
      if (!mo.voted) {
        labelled("Result", status_label(mo.status), 18);
        continue;
      }
      PdfBlock t;
      t.indent = 18;
      t.font = "DejaVu Sans 10";
      t.after = 4;
      // 385 points in all, 403 with the indent, which fits the 467 points between the page
      // margins.
      t.widths = {50, 50, 60, 60, 55, 110};
      t.rows = {{"<b>Yea</b>", "<b>Nay</b>", "<b>Abstain</b>", "<b>Recused</b>", "<b>Absent</b>", "<b>Result</b>"},
                {std::to_string(mo.yea), std::to_string(mo.nay), std::to_string(mo.abstain), std::to_string(mo.recused),
                 std::to_string(mo.absent), "<b>" + esc(status_label(mo.status)) + "</b>"}};
      out.push_back(t);
      for (const auto& g : mo.by_name) labelled(g.label, join_names(g.names), 36);
    }
    if (!item.discussion.empty()) {
      heading("Discussion", "DejaVu Sans Bold 11", 6);
      for (const auto& r : item.discussion)
        text("<span foreground=\"#2B59C3\" weight=\"bold\">[" + esc(r.speaker) + "]:</span> " + esc(r.text), 18);
    }
  }
  if (!m.roll_call && m.items.empty()) text("No roll call or agenda was recorded for this meeting.");
  heading("Attestation", "DejaVu Sans Bold 14", 14);
  // Must follow the heading call at once, since it changes the last block. With the pager's bottom
  // at about 770 points, a heading ending at 580 moves to a new page (580 + 200 = 780), one ending
  // at 560 stays.
  out.back().keep_space = 200;  // the block is signed whole, on one page
  text("<b>" + esc(m.approval) + "</b>");
  for (const auto& s : m.attestation) {
    text(esc(s.intro));
    out.back().before = 12;
    PdfBlock rule;
    rule.rule = true;
    rule.rule_width = 220;
    rule.before = 30;
    rule.after = 4;
    out.push_back(rule);
    text(esc(signer_line(s)) + "        Date: ______________");
  }
  return out;
}

// Plain text, not markup: the PDF's footer is set without parsing, so the title is not escaped
// here. page counts from 1.
std::string footer_text(const Minutes& m, int page, int pages) {
  return m.title + "  ·  " + (m.approved_on ? "Approved" : "Draft") + "  ·  Page " + std::to_string(page) + " of " +
         std::to_string(pages);
}

}  // namespace qv::minutes
