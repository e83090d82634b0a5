#include "minutes/pdf_blocks.hh"

#include <glib.h>

#include "minutes/render.hh"

namespace qv::minutes {
namespace {

std::string esc(const std::string& text) {
  char* e = g_markup_escape_text(text.c_str(), -1);
  std::string out = e;
  g_free(e);
  return out;
}

std::string names(const std::vector<std::string>& list) {
  std::string s;
  for (const auto& n : list) s += (s.empty() ? "" : ", ") + n;
  return esc(s);
}

}  // namespace

std::vector<PdfBlock> pdf_blocks(const Minutes& m) {
  std::vector<PdfBlock> out;
  auto text = [&out](std::string markup, double indent = 0) {
    PdfBlock b;
    b.markup = std::move(markup);
    b.indent = indent;
    out.push_back(std::move(b));
  };
  auto heading = [&out](const std::string& t, const char* font, double before) {
    PdfBlock b;
    b.markup = esc(t);
    b.font = font;
    b.before = before;
    b.keep_with_next = true;
    out.push_back(std::move(b));
  };
  PdfBlock title;
  title.markup = esc(m.title);
  title.font = "DejaVu Serif Bold 20";
  title.centred = true;
  out.push_back(title);
  PdfBlock kind = title;
  kind.markup = "<span foreground=\"#555555\">" + esc(kind_label(m.template_type)) + "</span>";
  kind.font = "DejaVu Serif Italic 12";
  out.push_back(kind);
  if (auto sub = subtitle_line(m); !sub.empty()) {
    PdfBlock s = kind;
    s.markup = "<span foreground=\"#555555\">" + esc(sub) + "</span>";
    s.font = "DejaVu Serif 10";
    s.after = 14;
    out.push_back(s);
  }
  if (m.roll_call) {
    heading("Roll Call", "DejaVu Sans Bold 14", 14);
    if (!m.roll_call->present.empty()) text("<b>Present:</b> " + names(m.roll_call->present));
    if (!m.roll_call->absent.empty()) text("<b>Absent:</b> " + names(m.roll_call->absent));
    text("<b>Quorum:</b> " + esc(quorum_line(*m.roll_call)));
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
      PdfBlock t;
      t.indent = 18;
      t.font = "DejaVu Sans 10";
      t.after = 8;
      t.widths = {60, 60, 70, 150};
      t.rows = {{"<b>Yea</b>", "<b>Nay</b>", "<b>Abstain</b>", "<b>Result</b>"},
                {std::to_string(mo.yea), std::to_string(mo.nay), std::to_string(mo.abstain),
                 "<b>" + esc(upper(mo.status)) + "</b>"}};
      out.push_back(t);
    }
    if (!item.discussion.empty()) {
      heading("Discussion", "DejaVu Sans Bold 11", 6);
      for (const auto& r : item.discussion)
        text("<span foreground=\"#2B59C3\" weight=\"bold\">[" + esc(r.speaker) + "]:</span> " + esc(r.text), 18);
    }
  }
  if (!m.roll_call && m.items.empty()) text("No roll call or agenda was recorded for this meeting.");
  return out;
}

std::string footer_text(const Minutes& m, int page, int pages) {
  return m.title + "  ·  Page " + std::to_string(page) + " of " + std::to_string(pages);
}

}  // namespace qv::minutes
