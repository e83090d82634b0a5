// The minutes as the PDF's blocks, top to bottom: paragraphs in Pango markup, tables and rules
// to sign on. Laying them out on pages is the PDF writer's.
#pragma once

#include <string>
#include <vector>

#include "minutes/minutes.hh"

namespace qv::minutes {

struct PdfBlock {
  std::string markup;
  const char* font = "DejaVu Serif 11";
  double indent = 0;
  double before = 0, after = 6;
  bool centred = false;
  // A heading stays on the page of what follows it: at least keep_space points of it.
  bool keep_with_next = false;
  double keep_space = 48;
  // A table, when rows are set: cells in markup, the first row a shaded header unless not.
  std::vector<std::vector<std::string>> rows;
  std::vector<double> widths;
  bool header = true;
  // A line to sign on, rule_width points long.
  bool rule = false;
  double rule_width = 0;
};

std::vector<PdfBlock> pdf_blocks(const Minutes& m);
// Under every page: the title and "Page N of M".
std::string footer_text(const Minutes& m, int page, int pages);

}  // namespace qv::minutes
