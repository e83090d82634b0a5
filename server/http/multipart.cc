/*
 * Splits a multipart body into its parts while it arrives, in chunks of whatever size. feed
 * appends to buf_ and runs step until more input is needed; step goes from the preamble through
 * boundary line, headers and body, back to the boundary line for each further part, and ends in
 * the epilogue. For a complete part the sink sees one begin, zero or more data calls and one end;
 * a false from it fails the parse for good. multipart_boundary extracts the boundary the
 * constructor needs, and finish belongs after the last feed.
 */
#include "http/multipart.hh"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace qv {
namespace {

// These two limits bound what buf_ may gather while the end of a header block or the first
// boundary is still being looked for; they are not applied once it is found.
constexpr size_t kMaxHeaderBlock = 16 * 1024;
constexpr size_t kMaxPreamble = 64 * 1024;

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Parameters of a header value such as `form-data; name="file"; filename="a b.wav"`.
// Returns false on an unterminated quoted string.
template <typename F>
bool for_each_param(std::string_view value, F&& f) {
  // A value without a semicolon has no parameters, which is no error. Quoted values may contain
  // semicolons and backslash escapes: `form-data; name="a\"b;c"; filename=x` yields name as a"b;c
  // and then filename as x.
  size_t i = value.find(';');
  if (i == std::string_view::npos) return true;
  ++i;
  while (i < value.size()) {
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t' || value[i] == ';')) ++i;
    size_t eq = value.find('=', i);
    if (eq == std::string_view::npos) break;
    std::string key = lower(trim(value.substr(i, eq - i)));
    i = eq + 1;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    std::string val;
    if (i < value.size() && value[i] == '"') {
      ++i;
      bool closed = false;
      while (i < value.size()) {
        char c = value[i++];
        if (c == '\\' && i < value.size()) {
          val.push_back(value[i++]);
        } else if (c == '"') {
          closed = true;
          break;
        } else {
          val.push_back(c);
        }
      }
      if (!closed) return false;
    } else {
      size_t end = value.find(';', i);
      val = std::string(trim(value.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i)));
      i = end == std::string_view::npos ? value.size() : end;
    }
    f(key, val);
  }
  return true;
}

// Only a % followed by two hex digits is decoded, which also keeps std::stoi from throwing:
// "a%20b" becomes "a b", while "100%" and "%zz" stay as they are.
std::string percent_decode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

}  // namespace

// The sink is held by reference and must outlive the parser.
MultipartParser::MultipartParser(std::string boundary, MultipartSink& sink)
    : delimiter_("\r\n--" + std::move(boundary)), sink_(sink) {
  // A body may open with the boundary itself; a virtual line break in front lets one
  // search find the first delimiter as well as every later one.
  buf_ = "\r\n";
}

// Returns false so that callers can fail and return in one statement. The first error is the one
// kept. Clearing buf_ also invalidates the view parse_headers works on, so nothing may read that
// block afterwards.
bool MultipartParser::fail(std::string why) {
  if (state_ != State::kFailed) error_ = std::move(why);
  state_ = State::kFailed;
  buf_.clear();
  return false;
}

bool MultipartParser::feed(const char* data, size_t len) {
  if (state_ == State::kFailed) return false;
  if (state_ == State::kEpilogue) return true;  // anything after the closing boundary is ignored
  buf_.append(data, len);
  // One chunk can complete several parts, so transitions repeat until the buffered bytes run out
  // or the state is final.
  while (step()) {
  }
  return state_ != State::kFailed;
}

// Runs one state transition on the buffered bytes; false when more input is needed.
bool MultipartParser::step() {
  switch (state_) {
    case State::kPreamble: {
      size_t at = buf_.find(delimiter_);
      if (at == std::string::npos) {
        if (buf_.size() > kMaxPreamble) fail("no multipart boundary found");
        return false;
      }
      buf_.erase(0, at + delimiter_.size());
      state_ = State::kAfterBoundary;
      return true;
    }
    case State::kAfterBoundary: {
      // "--" closes the body; otherwise optional padding and a line break open a part.
      if (buf_.size() < 2) return false;
      if (buf_.compare(0, 2, "--") == 0) {
        state_ = State::kEpilogue;
        buf_.clear();
        return false;
      }
      size_t i = 0;
      while (i < buf_.size() && (buf_[i] == ' ' || buf_[i] == '\t')) ++i;
      // The line break may still be on its way, so this waits for more input, but not through more
      // than 256 buffered bytes.
      if (i + 2 > buf_.size()) {
        if (buf_.size() > 256) return fail("malformed multipart boundary line");
        return false;
      }
      if (buf_.compare(i, 2, "\r\n") != 0) return fail("malformed multipart boundary line");
      buf_.erase(0, i + 2);
      state_ = State::kHeaders;
      return true;
    }
    case State::kHeaders: {
      size_t end = buf_.find("\r\n\r\n");
      if (buf_.rfind("\r\n", 0) == 0) end = 0;  // a part without headers
      if (end == std::string::npos) {
        if (buf_.size() > kMaxHeaderBlock) return fail("multipart part headers too long");
        return false;
      }
      // The block is a view into buf_, so the erase has to come after this call. An empty block
      // fails in there for want of a Content-Disposition.
      if (!parse_headers(std::string_view(buf_).substr(0, end))) return false;
      buf_.erase(0, end == 0 ? 2 : end + 4);
      state_ = State::kBody;
      return true;
    }
    case State::kBody: {
      size_t at = buf_.find(delimiter_);
      if (at == std::string::npos) {
        // Keep just enough bytes to recognise a delimiter split across chunks.
        size_t keep = delimiter_.size() - 1;
        // With the boundary XYZ the delimiter is 7 bytes long, so 6 are held back: of 100 buffered
        // bytes without a match, 94 go to the sink.
        if (buf_.size() > keep) {
          size_t emit = buf_.size() - keep;
          if (!sink_.on_part_data(buf_.data(), emit)) return fail("upload refused");
          buf_.erase(0, emit);
        }
        return false;
      }
      // The line break before a boundary is part of the delimiter and so is not passed on as data.
      // An empty part gets no data call, only its end.
      if (at > 0 && !sink_.on_part_data(buf_.data(), at)) return fail("upload refused");
      if (!sink_.on_part_end()) return fail("upload refused");
      buf_.erase(0, at + delimiter_.size());
      state_ = State::kAfterBoundary;
      return true;
    }
    case State::kEpilogue:
    case State::kFailed:
      return false;
  }
  return false;
}

// Reads the whole block before the sink hears of the part, so on_part_begin gets complete headers
// whatever their order. Headers other than the two handled here are skipped.
bool MultipartParser::parse_headers(std::string_view block) {
  PartHeaders h;
  bool have_disposition = false;
  size_t pos = 0;
  while (pos < block.size()) {
    size_t eol = block.find("\r\n", pos);
    std::string_view line = block.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos);
    pos = eol == std::string_view::npos ? block.size() : eol + 2;
    if (line.empty()) continue;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return fail("malformed multipart part header");
    std::string key = lower(trim(line.substr(0, colon)));
    std::string_view value = trim(line.substr(colon + 1));
    if (key == "content-disposition") {
      size_t semi = value.find(';');
      if (lower(trim(value.substr(0, semi))) != "form-data") return fail("multipart part is not form-data");
      have_disposition = true;
      std::optional<std::string> ext_filename;
      bool ok = for_each_param(value, [&](const std::string& k, const std::string& v) {
        if (k == "name")
          h.name = v;
        else if (k == "filename")
          h.filename = v;
        else if (k == "filename*") {
          // RFC 5987: charset'lang'percent-encoded
          size_t q = v.find('\'');
          // With fewer than two quotes q2 is npos and the parameter is ignored, leaving any plain
          // filename in place.
          size_t q2 = q == std::string::npos ? q : v.find('\'', q + 1);
          if (q2 != std::string::npos) ext_filename = percent_decode(v.substr(q2 + 1));
        }
      });
      if (!ok) return fail("malformed multipart Content-Disposition");
      // Applied after all parameters are read, so the extended name wins wherever it stood. Its
      // charset is not consulted; the decoded bytes are used as they are.
      if (ext_filename) h.filename = ext_filename;
    } else if (key == "content-type") {
      h.content_type = std::string(value);
    }
  }
  if (!have_disposition) return fail("multipart part without Content-Disposition");
  if (h.name.empty()) return fail("multipart part without a field name");
  if (!sink_.on_part_begin(h)) {
    sink_refused_ = true;
    return fail("upload refused");
  }
  return true;
}

// An earlier failure keeps its own message; the one set here is for a body that was well-formed as
// far as it went.
bool MultipartParser::finish() {
  if (state_ == State::kFailed) return false;
  if (state_ != State::kEpilogue) return fail("multipart body ended before its closing boundary");
  return true;
}

std::optional<std::string> multipart_boundary(std::string_view content_type) {
  size_t semi = content_type.find(';');
  if (lower(trim(content_type.substr(0, semi))) != "multipart/form-data") return std::nullopt;
  std::optional<std::string> boundary;
  bool ok = for_each_param(content_type, [&](const std::string& k, const std::string& v) {
    if (k == "boundary") boundary = v;
  });
  // The media type and parameter name match in any case, but the boundary keeps its own:
  // `Multipart/Form-Data; Boundary="aB1"` gives aB1. If the parameter is repeated, the last one
  // counts.
  if (!ok || !boundary || boundary->empty() || boundary->size() > 200) return std::nullopt;
  return boundary;
}

}  // namespace qv
