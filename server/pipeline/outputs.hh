// Output files of a finished transcript and the names they are written under.
#pragma once

#include <string>
#include <vector>

#include "pipeline.hh"

namespace qv::pipeline {

struct NameContext {
  std::string original_filename;  // as uploaded, with extension
  std::string created_at;         // ISO 8601
  long seq = 1;
  std::string model;
  int speakers = 0;
  std::string job_id;
};

// Fills the template's variables; an empty template means "{original}". Unknown variables stay
// as written. The result is not yet safe as a file name.
std::string expand_template(const std::string& tmpl, const NameContext& ctx);

// Reduces any text to one file name: no path separators, no "..", no control characters, no
// leading dot, at most 180 bytes (cut on a character boundary), never empty.
std::string safe_file_name(const std::string& name);

// The base name (without extension) for a job's outputs.
std::string output_base_name(const std::string& tmpl, const NameContext& ctx);

bool is_known_format(const std::string& format);

// "HH:MM:SS,mmm" for SRT and "HH:MM:SS" for the text transcript.
std::string srt_time(double seconds);
std::string clock_time(double seconds);

std::string render_json(const TranscriptResult& r);
std::string render_txt(const TranscriptResult& r);
std::string render_srt(const TranscriptResult& r);
std::string xml_escape(const std::string& text);
// A Word document's main part around body_xml (paragraphs and tables), on A4 with 2.5 cm margins;
// with_footer: every page has the package's footer.
std::string docx_document(const std::string& body_xml, bool with_footer = false);
// A footer of lead followed by "Page N of M", centred, which the word processor fills in.
std::string docx_page_footer(const std::string& lead);

// What word processors and file managers show of a document (its core and application
// properties); created is a UTC time such as 2026-03-04T18:30:00Z, now when empty.
struct DocxProperties {
  std::string title, subject, description, keywords, status, company;
  std::string creator = "Quorvane";
  std::string created;
};

struct DocxParts {
  std::string document_xml, styles_xml;
  std::string footer_xml;  // none when empty
  DocxProperties properties;
};

void write_docx_package(const std::string& path, const DocxParts& parts);
// Writes a Word document to path; title is shown above the transcript.
void write_docx(const std::string& path, const TranscriptResult& r, const std::string& title);

// Writes every requested format into out_dir and returns format -> file name in request order.
std::vector<std::pair<std::string, std::string>> write_outputs(const std::string& out_dir,
                                                               const std::vector<std::string>& formats,
                                                               const std::string& base_name, const TranscriptResult& r,
                                                               const std::string& title);

}  // namespace qv::pipeline
