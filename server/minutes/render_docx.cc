#include "minutes/render.hh"
#include "pipeline/outputs.hh"

namespace qv::minutes {
namespace {

using pipeline::xml_escape;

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
    "</w:styles>";

struct Run {
  std::string text;
  bool bold = false;
  const char* color = nullptr;
};

std::string paragraph(const std::vector<Run>& runs, const std::string& style = "", int indent = 0) {
  std::string p = "<w:p>";
  if (!style.empty() || indent)
    p += "<w:pPr>" + (style.empty() ? "" : "<w:pStyle w:val=\"" + style + "\"/>") +
         (indent ? "<w:ind w:left=\"" + std::to_string(indent) + "\"/>" : "") + "</w:pPr>";
  for (const auto& r : runs) {
    p += "<w:r>";
    if (r.bold || r.color)
      p += std::string("<w:rPr>") + (r.bold ? "<w:b/>" : "") +
           (r.color ? std::string("<w:color w:val=\"") + r.color + "\"/>" : "") + "</w:rPr>";
    p += "<w:t xml:space=\"preserve\">" + xml_escape(r.text) + "</w:t></w:r>";
  }
  return p + "</w:p>";
}

std::string cell(const std::string& text, bool bold, int width) {
  return "<w:tc><w:tcPr><w:tcW w:w=\"" + std::to_string(width) + "\" w:type=\"dxa\"/></w:tcPr>" +
         paragraph({{text, bold}}) + "</w:tc>";
}

std::string vote_table(const MinutesMotion& m) {
  const int widths[] = {1400, 1400, 1400, 3000};
  std::string t =
      "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"7200\" w:type=\"dxa\"/>"
      "<w:tblInd w:w=\"360\" w:type=\"dxa\"/></w:tblPr><w:tblGrid>";
  for (int w : widths) t += "<w:gridCol w:w=\"" + std::to_string(w) + "\"/>";
  t += "</w:tblGrid><w:tr>";
  const char* heads[] = {"Yea", "Nay", "Abstain", "Result"};
  for (int i = 0; i < 4; ++i) t += cell(heads[i], true, widths[i]);
  t += "</w:tr><w:tr>" + cell(std::to_string(m.yea), false, widths[0]) + cell(std::to_string(m.nay), false, widths[1]) +
       cell(std::to_string(m.abstain), false, widths[2]) + cell(upper(m.status), true, widths[3]) + "</w:tr></w:tbl>";
  // A table directly followed by another needs a paragraph between them.
  return t + paragraph({});
}

std::string names(const std::vector<std::string>& list) {
  std::string s;
  for (const auto& n : list) s += (s.empty() ? "" : ", ") + n;
  return s;
}

}  // namespace

void write_docx(const std::string& path, const Minutes& m) {
  std::string body = paragraph({{m.title}}, "Title") + paragraph({{kind_label(m.template_type)}}, "Subtitle");
  if (auto sub = subtitle_line(m); !sub.empty()) body += paragraph({{sub}}, "Subtitle");
  if (m.roll_call) {
    body += paragraph({{"Roll Call"}}, "Heading1");
    if (!m.roll_call->present.empty()) body += paragraph({{"Present: ", true}, {names(m.roll_call->present)}});
    if (!m.roll_call->absent.empty()) body += paragraph({{"Absent: ", true}, {names(m.roll_call->absent)}});
    body += paragraph({{"Quorum: ", true}, {quorum_line(*m.roll_call)}});
  }
  for (const auto& item : m.items) {
    body += paragraph({{item_heading(item)}}, "Heading1");
    if (item.description && !item.description->empty()) body += paragraph({{*item.description}});
    for (const auto& mo : item.motions) {
      body += paragraph({{"MOTION: ", true}, {mo.text}}, "", 360);
      if (auto line = mover_line(mo); !line.empty()) body += paragraph({{line, false, "555555"}}, "", 360);
      body += vote_table(mo);
    }
    if (!item.discussion.empty()) {
      body += paragraph({{"Discussion"}}, "Heading2");
      for (const auto& r : item.discussion)
        body += paragraph({{"[" + r.speaker + "]:", true, "2B59C3"}, {" " + r.text}}, "", 360);
    }
  }
  if (!m.roll_call && m.items.empty()) body += paragraph({{"No roll call or agenda was recorded for this meeting."}});
  pipeline::write_docx_package(path, pipeline::docx_document(body), kStyles);
}

}  // namespace qv::minutes
