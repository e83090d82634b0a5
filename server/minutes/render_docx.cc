/*
 * Builds the Word document as strings of WordprocessingML. The body's text travels as runs into
 * paragraph, the one place here where it is escaped; cell, table and motion_xml build on that, and
 * write_docx joins their output in reading order. The body is then packed with the styles, a
 * footer and the document properties. Page breaks are left to Word, steered by keepNext in the
 * styles. Indents and column widths are in twentieths of a point, so 360 is 18 points.
 */
#include "minutes/render.hh"
#include "pipeline/outputs.hh"

namespace qv::minutes {
namespace {

using pipeline::xml_escape;

// Text sizes are in half-points (22 is 11 points) and paragraph spacing in twentieths of a point
// (120 is 6 points). paragraph and table refer to these styles by styleId, so an id renamed here
// but not at its callers loses the formatting. keepNext holds a paragraph on the page of the one
// after it.
const char* kStyles =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"DejaVu Serif\" w:hAnsi=\"DejaVu Serif\" "
    "w:cs=\"DejaVu Serif\" w:eastAsia=\"DejaVu Serif\"/><w:sz w:val=\"22\"/></w:rPr></w:rPrDefault></w:docDefaults>"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/>"
    "<w:pPr><w:spacing w:after=\"120\"/></w:pPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Title\"><w:name w:val=\"Title\"/><w:basedOn w:val=\"Normal\"/>"
    "<w:next w:val=\"Normal\"/><w:pPr><w:jc w:val=\"center\"/><w:spacing w:after=\"60\"/><w:outlineLvl "
    "w:val=\"0\"/></w:pPr>"
    "<w:rPr><w:b/><w:sz w:val=\"36\"/></w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Subtitle\"><w:name w:val=\"Subtitle\"/><w:basedOn w:val=\"Normal\"/>"
    "<w:pPr><w:jc w:val=\"center\"/></w:pPr><w:rPr><w:color w:val=\"555555\"/></w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/><w:basedOn w:val=\"Normal\"/>"
    "<w:next w:val=\"Normal\"/><w:pPr><w:keepNext/><w:spacing w:before=\"360\" w:after=\"120\"/><w:outlineLvl "
    "w:val=\"0\"/>"
    "</w:pPr><w:rPr><w:b/><w:sz w:val=\"28\"/></w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading2\"><w:name w:val=\"heading 2\"/><w:basedOn w:val=\"Normal\"/>"
    "<w:next w:val=\"Normal\"/><w:pPr><w:keepNext/><w:spacing w:before=\"200\" w:after=\"80\"/><w:outlineLvl "
    "w:val=\"1\"/>"
    "</w:pPr><w:rPr><w:b/><w:sz w:val=\"24\"/></w:rPr></w:style>"
    "<w:style w:type=\"table\" w:styleId=\"TableGrid\"><w:name w:val=\"Table Grid\"/><w:tblPr><w:tblBorders>"
    "<w:top w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"808080\"/>"
    "<w:left w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"808080\"/>"
    "<w:bottom w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"808080\"/>"
    "<w:right w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"808080\"/>"
    "<w:insideH w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"808080\"/>"
    "<w:insideV w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"808080\"/>"
    "</w:tblBorders><w:tblCellMar><w:left w:w=\"100\" w:type=\"dxa\"/><w:right w:w=\"100\" w:type=\"dxa\"/>"
    "</w:tblCellMar></w:tblPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Attestation\"><w:name w:val=\"Attestation\"/>"
    "<w:basedOn w:val=\"Normal\"/><w:pPr><w:keepNext/></w:pPr></w:style>"
    "</w:styles>";

// A stretch of text in one format. The text is plain, not XML; color is six hex digits without
// "#", and null leaves the style's own colour.
struct Run {
  std::string text;
  bool bold = false;
  const char* color = nullptr;
};

// With no runs it gives an empty paragraph, used as a spacer. A style has to be an id from
// kStyles.
std::string paragraph(const std::vector<Run>& runs, const std::string& style = "", int indent = 0) {
  std::string p = "<w:p>";
  // The schema wants the properties ahead of the runs and, within them, the style ahead of the
  // indent.
  if (!style.empty() || indent)
    p += "<w:pPr>" + (style.empty() ? "" : "<w:pStyle w:val=\"" + style + "\"/>") +
         (indent ? "<w:ind w:left=\"" + std::to_string(indent) + "\"/>" : "") + "</w:pPr>";
  for (const auto& r : runs) {
    p += "<w:r>";
    if (r.bold || r.color)
      p += std::string("<w:rPr>") + (r.bold ? "<w:b/>" : "") +
           (r.color ? std::string("<w:color w:val=\"") + r.color + "\"/>" : "") + "</w:rPr>";
    // Without xml:space, spaces at the ends of a run may be dropped, such as the one between a
    // speaker's label and the remark.
    p += "<w:t xml:space=\"preserve\">" + xml_escape(r.text) + "</w:t></w:r>";
  }
  return p + "</w:p>";
}

// The text is wrapped in a paragraph even when empty, as a table cell must hold at least one.
std::string cell(const std::string& text, bool bold, int width) {
  return "<w:tc><w:tcPr><w:tcW w:w=\"" + std::to_string(width) + "\" w:type=\"dxa\"/></w:tcPr>" +
         paragraph({{text, bold}}) + "</w:tc>";
}

// A table of rows of cells, the first row bold; framed with the grid style or bare.
std::string table(const std::vector<std::vector<std::string>>& rows, const std::vector<int>& widths, bool framed,
                  int indent) {
  // For the vote table the columns add up to 7750, or 387.5 points.
  int total = 0;
  for (int w : widths) total += w;
  std::string t = "<w:tbl><w:tblPr>" + std::string(framed ? "<w:tblStyle w:val=\"TableGrid\"/>" : "") +
                  "<w:tblW w:w=\"" + std::to_string(total) + "\" w:type=\"dxa\"/><w:tblInd w:w=\"" +
                  std::to_string(indent) + "\" w:type=\"dxa\"/></w:tblPr><w:tblGrid>";
  for (int w : widths) t += "<w:gridCol w:w=\"" + std::to_string(w) + "\"/>";
  t += "</w:tblGrid>";
  for (size_t r = 0; r < rows.size(); ++r) {
    t += "<w:tr>";
    // Cells beyond the given widths are left out. A framed table has its first row in bold, a bare
    // one its first column, which holds the labels.
    for (size_t c = 0; c < rows[r].size() && c < widths.size(); ++c)
      t += cell(rows[r][c], framed ? r == 0 : c == 0, widths[c]);
    t += "</w:tr>";
  }
  // A table directly followed by another needs a paragraph between them.
  return t + "</w:tbl>" + paragraph({});
}

// Without a vote it ends at the status line and no counts appear. With one, the table comes first
// and then the names by group, indented twice as far as the motion (720, or 36 points).
std::string motion_xml(const MinutesMotion& mo) {
  std::string out = paragraph({{"MOTION: ", true}, {mo.text}}, "", 360);
  if (auto line = mover_line(mo); !line.empty()) out += paragraph({{line, false, "555555"}}, "", 360);
  if (!mo.voted) return out + paragraph({{"Result: ", true}, {status_label(mo.status)}}, "", 360);
  out += table({{"Yea", "Nay", "Abstain", "Recused", "Absent", "Result"},
                {std::to_string(mo.yea), std::to_string(mo.nay), std::to_string(mo.abstain), std::to_string(mo.recused),
                 std::to_string(mo.absent), status_label(mo.status)}},
               {1000, 1000, 1350, 1350, 1250, 1800}, true, 360);
  for (const auto& g : mo.by_name) out += paragraph({{g.label + ": ", true}, {join_names(g.names)}}, "", 720);
  return out;
}

}  // namespace

void write_docx(const std::string& path, const Minutes& m) {
  const bool approved = m.approved_on.has_value();
  std::string body = paragraph({{m.title}}, "Title") + paragraph({{kind_label(m.template_type)}}, "Subtitle") +
                     paragraph({{m.heading}}, "Subtitle") +
                     paragraph({{m.approval, true, approved ? "2E7D32" : "B00020"}}, "Subtitle");
  // Label and value pairs for a bare table 9000 wide, or 450 points.
  std::vector<std::vector<std::string>> record;
  for (const auto& f : m.record) record.push_back({f.label, f.value});
  body += table(record, {2600, 6400}, false, 0);
  if (m.roll_call) {
    body += paragraph({{"Roll Call"}}, "Heading1");
    for (const auto& g : m.roll_call->groups) body += paragraph({{g.label + ": ", true}, {join_names(g.names)}});
    body += paragraph({{"Quorum: ", true}, {quorum_line(*m.roll_call)}});
  }
  for (const auto& item : m.items) {
    body += paragraph({{item_heading(item)}}, "Heading1");
    if (item.description && !item.description->empty()) body += paragraph({{*item.description}});
    for (const auto& mo : item.motions) body += motion_xml(mo);
    if (!item.discussion.empty()) {
      body += paragraph({{"Discussion"}}, "Heading2");
      for (const auto& r : item.discussion)
        body += paragraph({{"[" + r.speaker + "]:", true, "2B59C3"}, {" " + r.text}}, "", 360);
    }
  }
  if (!m.roll_call && m.items.empty()) body += paragraph({{"No roll call or agenda was recorded for this meeting."}});
  // The attestation is signed whole, on one page.
  const std::string keep = "Attestation";
  body += paragraph({{"Attestation"}}, "Heading1") + paragraph({{m.approval, true}}, keep);
  // Each paragraph is tied to the one after it, and the tie ends at the last signer's line, which
  // gets no style. That line is found by its address, so s has to stay a reference; a copy would
  // never match.
  for (const auto& s : m.attestation)
    body += paragraph({}, keep) + paragraph({{s.intro}}, keep) + paragraph({}, keep) +
            paragraph({{"______________________________    Date: ______________"}}, keep) +
            paragraph({{signer_line(s)}}, &s == &m.attestation.back() ? "" : keep);

  pipeline::DocxParts parts{
      pipeline::docx_document(body, true), kStyles,
      pipeline::docx_page_footer(m.title + "  ·  " + (approved ? "Approved" : "Draft") + "  ·  ")};
  // A reference, so what is set below lands in parts before the package is written.
  auto& p = parts.properties;
  p.title = m.title;
  // An empty date leaves out its comma too.
  p.subject = kind_label(m.template_type) + " — " + m.heading + (m.date.empty() ? "" : ", " + m.date);
  p.description = m.approval;
  p.keywords = approved ? "minutes, approved" : "minutes, draft";
  p.status = approved ? "Approved" : "Draft";
  p.company = m.body_name.value_or("");
  pipeline::write_docx_package(path, parts);
}

}  // namespace qv::minutes
