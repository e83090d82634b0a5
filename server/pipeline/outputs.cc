/*
 * Names, renders and writes the result files of a transcription. A name template is expanded and
 * then cleaned into a base name; write_outputs renders each requested format once and stores it
 * through the whole-file helpers. JSON, text and SRT are built as strings, while a Word document
 * is put together from XML parts and zipped with libzip. The docx helpers depend on each other:
 * content types, relationships and the footer reference must name the same parts that go into the
 * archive. Transcript text passes through valid_utf8 on its way into every format.
 */
#include "outputs.hh"

#include <zip.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <list>
#include <nlohmann/json.hpp>
#include <regex>
#include <system_error>

#include "whole_file.hh"

namespace qv::pipeline {

namespace {

// Cuts at both kinds of slash, whichever system the name came from, then at the last dot:
// "C:\rec\talk.final.mp3" gives "talk.final". A dot in first place is kept, so ".notes" does not
// become empty.
std::string strip_extension(const std::string& filename) {
  std::string base = filename;
  auto slash = base.find_last_of("/\\");
  if (slash != std::string::npos) base = base.substr(slash + 1);
  auto dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return base;
}

// Date and time digits from an ISO 8601 text as written (no time-zone shift: the name shows
// the time the job was stamped with); the current UTC time when the text does not parse.
void date_time_of(const std::string& iso, std::string& date, std::string& time) {
  // Checks the shape of the digits, not whether the date exists. "2024-05-06T09:05:07Z" gives
  // "2024-05-06" and "090507", without colons in the time.
  static const std::regex re(R"(^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2}):(\d{2}))");
  std::smatch m;
  if (std::regex_search(iso, m, re)) {
    date = m[1].str() + "-" + m[2].str() + "-" + m[3].str();
    time = m[4].str() + m[5].str() + m[6].str();
    return;
  }
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char d[16], t[16];
  std::strftime(d, sizeof d, "%Y-%m-%d", &tm);
  std::strftime(t, sizeof t, "%H%M%S", &tm);
  date = d;
  time = t;
}

// Drops bytes that are not well-formed UTF-8 so outputs stay valid text and XML.
std::string valid_utf8(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    // The lead byte tells the length: 0xC3 >> 5 is 6, so two bytes; 0xE2 >> 4 is 14, so three;
    // 0xF0 >> 3 is 30, so four. Any other byte from 0x80 up gives 0 and is dropped.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = len > 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    // A broken sequence costs one byte, not its announced length, so a good character right behind
    // it survives: 0xC3 followed by "A" leaves "A".
    if (ok)
      out.append(s, i, len), i += len;
    else
      ++i;
  }
  return out;
}

}  // namespace

// Replaces {name} variables in one pass from left to right. Inserted values are not scanned again,
// so braces in the original file name stay as they are. An unknown variable is copied with its
// braces, and a brace that is not closed makes the rest of the template plain text. The result is
// not yet fit for a file name; output_base_name cleans it.
std::string expand_template(const std::string& tmpl_in, const NameContext& ctx) {
  const std::string tmpl = tmpl_in.empty() ? "{original}" : tmpl_in;
  std::string date, time;
  date_time_of(ctx.created_at, date, time);
  std::string out;
  for (size_t i = 0; i < tmpl.size();) {
    if (tmpl[i] != '{') {
      out += tmpl[i++];
      continue;
    }
    size_t close = tmpl.find('}', i);
    if (close == std::string::npos) {
      out += tmpl.substr(i);
      break;
    }
    std::string var = tmpl.substr(i + 1, close - i - 1);
    std::string value;
    bool known = true;
    static const std::regex seq_re(R"(^seq(?::0?(\d{1,2})d)?$)");
    std::smatch m;
    if (var == "original")
      value = strip_extension(ctx.original_filename);
    else if (var == "date")
      value = date;
    else if (var == "time")
      value = time;
    else if (var == "model")
      value = ctx.model;
    else if (var == "speakers")
      value = std::to_string(ctx.speakers);
    else if (var == "job_id")
      value = ctx.job_id;
    else if (std::regex_match(var, m, seq_re)) {
      // Plain {seq} has width 0 and prints the number unpadded; {seq:03d} has width 3, so 7
      // becomes "007". The leading zero is optional in the pattern, and {seq:3d} pads with zeros
      // too.
      int width = m[1].matched ? std::stoi(m[1].str()) : 0;
      char buf[64];
      std::snprintf(buf, sizeof buf, "%0*ld", width, ctx.seq);
      value = buf;
    } else
      known = false;
    out += known ? value : tmpl.substr(i, close - i + 1);
    i = close + 1;
  }
  return out;
}

// The order of the steps matters: characters are replaced first, then double dots, then the ends
// are trimmed, and the length is cut last, since each step can leave work for the next.
std::string safe_file_name(const std::string& name_in) {
  std::string name = valid_utf8(name_in);
  std::string out;
  // Output names go into download URLs: nothing that ends or escapes a URL path ("#", "?", "%"),
  // no separator, no control character (C1 ones too: U+0080-U+009F, "\xc2\x80"-"\xc2\x9f").
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = name[i];
    // These controls take two bytes, and both give way to one underscore. Other characters that
    // start with 0xC2, such as "©" (0xC2 0xA9), fall through and are kept.
    if (c == 0xc2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0x9f) {
      out += '_';
      ++i;
    } else if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == '#' || c == '?' || c == '%') {
      out += '_';
    } else {
      out += char(c);
    }
  }
  // No "..", so the name can never step out of its folder, however it is joined.
  size_t pos;
  while ((pos = out.find("..")) != std::string::npos) out.replace(pos, 2, "_");
  // Leading dots hide files, trailing dots and spaces upset other systems.
  while (!out.empty() && (out.front() == '.' || out.front() == ' ')) out.erase(out.begin());
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  // Counted in bytes and without the extension, which write_outputs adds afterwards.
  constexpr size_t kMaxBytes = 180;
  if (out.size() > kMaxBytes) {
    // Steps back to the start of a character so that none is split: if a three-byte character
    // fills bytes 179 to 181, the cut moves from 180 to 179 and the character goes whole. The cut
    // can expose a dot or space at the end, so the end is trimmed again.
    size_t cut = kMaxBytes;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
    while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  }
  // Catches names with nothing useful left: "..." turns into "_.", loses its last dot and is then
  // a lone underscore.
  if (out.empty() || out == "_") out = "transcript";
  return out;
}

std::string output_base_name(const std::string& tmpl, const NameContext& ctx) {
  return safe_file_name(expand_template(tmpl, ctx));
}

// write_outputs treats whatever passes here and is not docx, json or txt as srt, so a new format
// has to be added in both places.
bool is_known_format(const std::string& f) { return f == "json" || f == "txt" || f == "srt" || f == "docx"; }

// Rounds to whole milliseconds before splitting, so a carry reaches the minutes: 59.9996 gives
// 60000 ms and "00:01:00,000", not 60 seconds. Negative times become zero.
std::string srt_time(double seconds) {
  long ms = std::lround(std::max(0.0, seconds) * 1000.0);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld,%03ld", ms / 3600000, (ms / 60000) % 60, (ms / 1000) % 60,
                ms % 1000);
  return buf;
}

// Rounds down, unlike srt_time, so 59.9 still shows as "00:00:59" and a stamp is not later than
// the speech it marks.
std::string clock_time(double seconds) {
  long s = long(std::floor(std::max(0.0, seconds)));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
  return buf;
}

std::string render_json(const TranscriptResult& r) {
  nlohmann::json segs = nlohmann::json::array();
  // The text is cleaned first because dump throws on a string that is not valid UTF-8.
  for (const auto& s : r.segments)
    segs.push_back({{"start", s.start}, {"end", s.end}, {"speaker", s.speaker}, {"text", valid_utf8(s.text)}});
  nlohmann::json j = {{"duration", r.duration},
                      {"language", r.language},
                      {"model", r.model_used},
                      {"speakers", r.speakers},
                      {"segments", segs}};
  return j.dump(2) + "\n";
}

std::string render_txt(const TranscriptResult& r) {
  std::string out;
  for (const auto& s : r.segments)
    out += "[" + clock_time(s.start) + "] " + s.speaker + ": " + valid_utf8(s.text) + "\n";
  return out;
}

std::string render_srt(const TranscriptResult& r) {
  std::string out;
  int index = 0;
  double last_end = 0;
  for (const auto& s : r.segments) {
    // Cues come out without overlap and at least a millisecond long. After a cue ending at 5, a
    // segment from 4 to 4.5 is written as 5 to 5.001, and the next cannot start before 5.001.
    double start = std::max(s.start, last_end);
    double end = std::max(s.end, start + 0.001);
    last_end = end;
    out += std::to_string(++index) + "\n" + srt_time(start) + " --> " + srt_time(end) + "\n";
    std::string text = valid_utf8(s.text);
    // A blank line ends a cue in SRT, so line breaks within the text become spaces.
    for (auto& c : text)
      if (c == '\n' || c == '\r') c = ' ';
    out += s.speaker + ": " + text + "\n\n";
  }
  return out;
}

// Quotes are escaped too, so the result fits attribute values as well as element text. It works
// byte by byte; bytes of multi-byte characters match no case and are copied as they are.
std::string xml_escape(const std::string& text_in) {
  std::string text = valid_utf8(text_in);
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        // XML 1.0 allows no control characters but tab, newline and carriage return.
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
          out += ' ';
        else
          out += char(c);
    }
  }
  return out;
}

namespace {

// Takes raw text and escapes it here, so callers must not escape it first. The style is inserted
// as given and must be an id that the styles part defines, such as "Title".
std::string docx_paragraph(const std::string& text, bool bold = false, const std::string& style = "") {
  std::string p = "<w:p>";
  if (!style.empty()) p += "<w:pPr><w:pStyle w:val=\"" + style + "\"/></w:pPr>";
  p += "<w:r>";
  if (bold) p += "<w:rPr><w:b/></w:rPr>";
  // Without xml:space="preserve" leading and trailing spaces would be lost in Word.
  p += "<w:t xml:space=\"preserve\">" + xml_escape(text) + "</w:t></w:r></w:p>";
  return p;
}

const char* kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// Declares the type of the parts in the package. The footer is listed only when write_docx_package
// also adds one, so the list and the archive agree.
std::string content_types(bool footer) {
  auto part = [](const char* name, const char* type) {
    return std::string("<Override PartName=\"") + name + "\" ContentType=\"application/vnd.openxmlformats-" + type +
           "\"/>";
  };
  return std::string(kXmlHead) +
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>" +
         part("/word/document.xml", "officedocument.wordprocessingml.document.main+xml") +
         part("/word/styles.xml", "officedocument.wordprocessingml.styles+xml") +
         (footer ? part("/word/footer1.xml", "officedocument.wordprocessingml.footer+xml") : "") +
         part("/docProps/core.xml", "package.core-properties+xml") +
         part("/docProps/app.xml", "officedocument.extended-properties+xml") + "</Types>";
}

// Nothing is escaped here, so the arguments must be plain literals, as they are in the calls
// below.
std::string relationship(const char* id, const char* type, const char* target) {
  return std::string("<Relationship Id=\"") + id + "\" Type=\"" + type + "\" Target=\"" + target + "\"/>";
}

std::string relationships(const std::string& inner) {
  return std::string(kXmlHead) +
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + inner +
         "</Relationships>";
}

// The package's entry point: a reader finds the main document and the two property parts through
// these links. Ids count within one relationships part, so document_rels can use rId1 again.
const std::string kRels = relationships(
    relationship("rId1", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument",
                 "word/document.xml") +
    relationship("rId2", "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
                 "docProps/core.xml") +
    relationship("rId3", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties",
                 "docProps/app.xml"));

// "rIdFooter" must match the reference that docx_document writes; otherwise the footer is not
// found.
std::string document_rels(bool footer) {
  return relationships(
      relationship("rId1", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles", "styles.xml") +
      (footer ? relationship("rIdFooter", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/footer",
                             "footer1.xml")
              : ""));
}

std::string utc_now() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::string core_properties(const DocxProperties& p) {
  // An empty property is left out altogether instead of being written as an empty element.
  auto element = [](const char* tag, const std::string& value) {
    return value.empty() ? "" : std::string("<") + tag + ">" + xml_escape(value) + "</" + tag + ">";
  };
  // The same moment serves as created and modified. A given value must already be in W3CDTF form,
  // such as 2024-05-06T09:05:07Z, the form utc_now produces.
  std::string created = p.created.empty() ? utc_now() : p.created;
  return std::string(kXmlHead) +
         "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
         "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">" +
         element("dc:title", p.title) + element("dc:subject", p.subject) + element("dc:creator", p.creator) +
         element("cp:keywords", p.keywords) + element("dc:description", p.description) +
         element("cp:contentStatus", p.status) + "<dcterms:created xsi:type=\"dcterms:W3CDTF\">" + created +
         "</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">" + created +
         "</dcterms:modified></cp:coreProperties>";
}

std::string app_properties(const DocxProperties& p) {
  return std::string(kXmlHead) +
         "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
         "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\"><Application>" +
         xml_escape(p.creator) + "</Application>" +
         (p.company.empty() ? "" : "<Company>" + xml_escape(p.company) + "</Company>") + "</Properties>";
}

// Font sizes are in half-points and spacing in twentieths of a point: body text is 11 pt with 6 pt
// after it, the title 18 pt with 12 pt. write_docx refers to "Title" by its style id.
const char* kStyles =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/>"
    "<w:pPr><w:spacing w:after=\"120\"/></w:pPr><w:rPr><w:sz w:val=\"22\"/></w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Title\"><w:name w:val=\"Title\"/><w:basedOn w:val=\"Normal\"/>"
    "<w:pPr><w:spacing w:after=\"240\"/></w:pPr><w:rPr><w:b/><w:sz w:val=\"36\"/></w:rPr></w:style>"
    "</w:styles>";

void zip_add(zip_t* z, const char* name, const std::string& data, std::list<std::string>& keep) {
  // libzip does not copy the buffer, and the 0 below leaves ownership here. The copy in keep must
  // therefore stay in place until the archive is closed or discarded.
  keep.push_back(data);
  zip_source_t* src = zip_source_buffer(z, keep.back().data(), keep.back().size(), 0);
  // Once added, the source belongs to the archive; if adding fails it is still ours and has to be
  // freed here.
  if (!src || zip_file_add(z, name, src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
    if (src) zip_source_free(src);
    throw PipelineError(std::string("Could not write the Word document: ") + zip_strerror(z));
  }
}

}  // namespace

// body_xml goes in as it is, so its text must be escaped already. with_footer has to match whether
// the package gets a footer part, because the reference points to a relationship that exists only
// then. The section settings must be the last element of the body; they set an A4 page with
// one-inch margins, in twentieths of a point.
std::string docx_document(const std::string& body_xml, bool with_footer) {
  return std::string(kXmlHead) +
         "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><w:body>" +
         body_xml + "<w:sectPr>" + (with_footer ? "<w:footerReference w:type=\"default\" r:id=\"rIdFooter\"/>" : "") +
         "<w:pgSz w:w=\"11906\" w:h=\"16838\"/>"
         "<w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:header=\"708\" "
         "w:footer=\"708\" w:gutter=\"0\"/></w:sectPr></w:body></w:document>";
}

// Gives a centred line such as "Page 2 of 5" with lead in front of it; lead is raw text and is
// escaped here.
std::string docx_page_footer(const std::string& lead) {
  const std::string look = "<w:rPr><w:color w:val=\"666666\"/><w:sz w:val=\"16\"/></w:rPr>";
  auto run = [&look](const std::string& text) {
    return "<w:r>" + look + "<w:t xml:space=\"preserve\">" + xml_escape(text) + "</w:t></w:r>";
  };
  auto field = [&look](const char* instr) {
    // Word works out the number when it lays out the pages; the 1 is the stored result until then.
    return std::string("<w:fldSimple w:instr=\" ") + instr + " \"><w:r>" + look + "<w:t>1</w:t></w:r></w:fldSimple>";
  };
  return std::string(kXmlHead) +
         "<w:ftr xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:p><w:pPr><w:jc "
         "w:val=\"center\"/></w:pPr>" +
         run(lead + "Page ") + field("PAGE") + run(" of ") + field("NUMPAGES") + "</w:p></w:ftr>";
}

// Adding parts only queues them; libzip writes the file in zip_close, so a full disk shows up
// there and not in zip_add. An archive already at the path is replaced.
void write_docx_package(const std::string& path, const DocxParts& parts) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) throw PipelineError("Could not write the Word document: cannot create " + path);
  bool footer = !parts.footer_xml.empty();
  std::list<std::string> keep;  // stable addresses: libzip reads them when the archive is closed
  try {
    zip_add(z, "[Content_Types].xml", content_types(footer), keep);
    zip_add(z, "_rels/.rels", kRels, keep);
    zip_add(z, "docProps/core.xml", core_properties(parts.properties), keep);
    zip_add(z, "docProps/app.xml", app_properties(parts.properties), keep);
    zip_add(z, "word/document.xml", parts.document_xml, keep);
    zip_add(z, "word/_rels/document.xml.rels", document_rels(footer), keep);
    zip_add(z, "word/styles.xml", parts.styles_xml, keep);
    if (footer) zip_add(z, "word/footer1.xml", parts.footer_xml, keep);
  } catch (...) {
    // Frees the archive without writing it, then lets the first error go on to the caller.
    zip_discard(z);
    throw;
  }
  // A failed close leaves the archive open. The message and the system code are taken before
  // zip_discard, which frees what they are read from.
  if (zip_close(z) < 0) {
    std::string why = zip_strerror(z);
    zip_error_t* e = zip_get_error(z);
    int sys = zip_error_system_type(e) == ZIP_ET_SYS ? zip_error_code_system(e) : 0;
    zip_discard(z);
    // A full disk or used-up quota keeps its system code in the exception, so callers can tell it
    // from other write failures.
    if (sys == ENOSPC || sys == EDQUOT)
      throw std::system_error(sys, std::generic_category(), "Could not write the Word document");
    throw PipelineError("Could not write the Word document: " + why);
  }
}

// Each segment becomes two paragraphs: the speaker in bold with the start time in grey, then the
// text.
void write_docx(const std::string& path, const TranscriptResult& r, const std::string& title) {
  std::string body;
  body += docx_paragraph(title, false, "Title");
  for (const auto& s : r.segments) {
    // Speakers are escaped because they can hold any text; clock_time yields digits and colons and
    // needs no escaping.
    body += "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">" + xml_escape(s.speaker) +
            "</w:t></w:r><w:r><w:rPr><w:color w:val=\"666666\"/></w:rPr><w:t xml:space=\"preserve\"> [" +
            clock_time(s.start) + "]</w:t></w:r></w:p>";
    body += docx_paragraph(s.text);
  }
  DocxParts parts{docx_document(body), kStyles};
  parts.properties.title = title;
  write_docx_package(path, parts);
}

// Returns pairs of format and file name, without the folder, in the order asked for. A format
// named twice is written once. An unknown one throws when its turn comes, after those ahead of it
// have been written.
std::vector<std::pair<std::string, std::string>> write_outputs(const std::string& out_dir,
                                                               const std::vector<std::string>& formats,
                                                               const std::string& base_name, const TranscriptResult& r,
                                                               const std::string& title) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& f : formats) {
    if (!is_known_format(f)) throw PipelineError("Unknown output format: " + f);
    bool seen = false;
    // A plain search will do, as the list cannot grow beyond the four known formats.
    for (const auto& [done, _] : files) seen = seen || done == f;
    if (seen) continue;
    std::string name = base_name + "." + f;
    std::string path = out_dir + "/" + name;
    // libzip writes to a path itself, so the document is produced in a callback on the path
    // write_whole hands over; the other formats are finished strings.
    if (f == "docx")
      write_whole(path, [&](const std::string& part) { write_docx(part, r, title); });
    else
      write_whole_text(path, f == "json" ? render_json(r) : f == "txt" ? render_txt(r) : render_srt(r));
    files.emplace_back(f, name);
  }
  return files;
}

}  // namespace qv::pipeline
