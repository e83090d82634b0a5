// The minutes as files: plain text, a Word document and a PDF. Each writer throws
// std::runtime_error when the file cannot be written.
#pragma once

#include <string>

#include "minutes/minutes.hh"

namespace qv::minutes {

// "Summary minutes" and the like, shown under the title.
std::string kind_label(std::string_view template_type);
// "Sam Patel, Secretary", or the office alone when nobody holds it.
std::string signer_line(const Signature& s);

std::string render_text(const Minutes& m);
void write_docx(const std::string& path, const Minutes& m);
void write_pdf(const std::string& path, const Minutes& m);

}  // namespace qv::minutes
