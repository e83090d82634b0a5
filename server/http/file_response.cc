/*
 * Serves a file on disk or a string in memory as an HTTP answer with validators and single byte
 * ranges. Both entry points take one path: choose_part sets the validators and may settle the
 * request with 304 or 416, begin_body sets status and headers, then the bytes are queued. A string
 * is queued in one piece. A file goes out through push_chunk, called once directly and then from
 * each wrote-chunk signal, with the descriptor and position kept in a Stream tied to the message.
 */
#include "http/file_response.hh"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "http/util.hh"

namespace qv {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Digits only; saturates instead of overflowing (a position past any file is still past it).
std::optional<uint64_t> parse_position(std::string_view s) {
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t d = uint64_t(c - '0');
    // Tests before multiplying: v * 10 + d fits exactly when v <= (UINT64_MAX - d) / 10. Once
    // saturated, v stays at UINT64_MAX through the remaining digits.
    v = v > (UINT64_MAX - d) / 10 ? UINT64_MAX : v * 10 + d;
  }
  return v;
}

}  // namespace

RangeRequest parse_range(std::string_view header, uint64_t size) {
  RangeRequest whole;
  header = trim(header);
  size_t eq = header.find('=');
  if (eq == std::string_view::npos) return whole;
  std::string unit(trim(header.substr(0, eq)));
  for (auto& c : unit) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (unit != "bytes") return whole;
  std::string_view spec = trim(header.substr(eq + 1));
  if (spec.find(',') != std::string_view::npos) return whole;
  size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return whole;
  std::string_view a = trim(spec.substr(0, dash)), b = trim(spec.substr(dash + 1));
  RangeRequest r;
  r.kind = RangeRequest::kPartial;
  // The suffix form asks for the last n bytes: with size 1000, "-300" gives 700 to 999 and "-5000"
  // gives 0 to 999.
  if (a.empty()) {
    auto n = parse_position(b);
    if (!n) return whole;
    // Leaving here for an empty file also keeps size - 1 below from wrapping around.
    if (*n == 0 || size == 0) return RangeRequest{RangeRequest::kUnsatisfiable};
    r.first = *n >= size ? 0 : size - *n;
    r.last = size - 1;
    return r;
  }
  auto first = parse_position(a);
  if (!first) return whole;
  std::optional<uint64_t> last;
  if (!b.empty()) {
    last = parse_position(b);
    if (!last || *last < *first) return whole;
  }
  // In an empty file every first position lands here, so size - 1 below cannot wrap. With size
  // 1000, "1000-" is unsatisfiable and "900-5000" is cut to 900 to 999.
  if (*first >= size) return RangeRequest{RangeRequest::kUnsatisfiable};
  r.first = *first;
  r.last = last && *last < size ? *last : size - 1;
  return r;
}

// The extension is lower-cased before the lookup, so "A.MP4" gives video/mp4. A name such as
// ".json" has no extension for std::filesystem and falls through to application/octet-stream.
const char* content_type_for(const std::string& file_name) {
  std::string ext = std::filesystem::path(file_name).extension().string();
  for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  static const std::vector<std::pair<std::string, const char*>> types = {
      {".json", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".srt", "application/x-subrip; charset=utf-8"},
      {".vtt", "text/vtt; charset=utf-8"},
      {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {".pdf", "application/pdf"},
      {".webm", "video/webm"},
      {".mp4", "video/mp4"},
      {".m4a", "audio/mp4"},
      {".ogg", "audio/ogg"},
      {".opus", "audio/ogg"},
      {".wav", "audio/wav"},
      {".mp3", "audio/mpeg"},
  };
  for (const auto& [e, type] : types)
    if (e == ext) return type;
  return "application/octet-stream";
}

// The plain name is built byte by byte, so a UTF-8 "é.pdf" becomes "__.pdf" there and "%C3%A9.pdf"
// in the encoded form.
std::string attachment_disposition(const std::string& name) {
  std::string ascii;
  for (unsigned char c : name)
    ascii.push_back(c >= 0x20 && c < 0x7f && c != '"' && c != '\\' ? static_cast<char>(c) : '_');
  char* enc = g_uri_escape_string(name.c_str(), nullptr, FALSE);
  std::string disp = "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + enc;
  g_free(enc);
  return disp;
}

bool names_etag(std::string_view header, std::string_view etag) {
  while (!header.empty()) {
    size_t comma = header.find(',');
    std::string_view tag = trim(header.substr(0, comma));
    // Moves past this item before testing it, so empty items are skipped and the loop ends after
    // the last one.
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    if (tag.substr(0, 2) == "W/") tag.remove_prefix(2);
    if (!tag.empty() && (tag == "*" || tag == etag)) return true;
  }
  return false;
}

namespace {

constexpr size_t kChunk = 64 * 1024;

// The open file and how much of the range is still to be sent; lives as long as the message.
struct Stream {
  int fd = -1;
  uint64_t pos = 0;
  uint64_t remaining = 0;
  // Covers both ends of a Stream: an early return in respond_file, and the destruction of the
  // message that owns it.
  ~Stream() {
    if (fd >= 0) close(fd);
  }
};

std::string http_date(time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

// Appends the next chunk, or ends the body once the range is sent. A file that shrank under
// us cannot fill the promised length: the connection is dropped rather than sending short.
void push_chunk(SoupServerMessage* msg, Stream* s) {
  SoupMessageBody* body = soup_server_message_get_response_body(msg);
  if (s->remaining == 0) {
    soup_message_body_complete(body);
    return;
  }
  // remaining was fixed from the size at the start, so a file that grows meanwhile still yields
  // only the promised bytes.
  size_t want = size_t(std::min<uint64_t>(kChunk, s->remaining));
  auto* buf = static_cast<guchar*>(g_malloc(want));
  ssize_t n;
  do n = pread(s->fd, buf, want, off_t(s->pos));
  while (n < 0 && errno == EINTR);
  // Zero means the file ended early. The buffer has not been handed over yet, so it is freed here;
  // the stolen stream comes with a reference, which has to be dropped after closing.
  if (n <= 0) {
    g_free(buf);
    if (GIOStream* conn = soup_server_message_steal_connection(msg)) {
      g_io_stream_close(conn, nullptr, nullptr);
      g_object_unref(conn);
    }
    return;
  }
  // A read may return less than asked for. Position and remainder move by what was really read,
  // and the next call carries on from there.
  s->pos += uint64_t(n);
  s->remaining -= uint64_t(n);
  // The body takes over buf and releases it with g_free, which is why it was allocated with
  // g_malloc.
  soup_message_body_append_take(body, buf, size_t(n));
}

// What tells one version of the file from another.
struct Validators {
  std::string etag;
  std::string modified;  // a file's Last-Modified; empty for a made file
};

// The part of the file to send, or nullopt when the request is answered already: 304 for a
// client that holds this version, 416 for a range past the end.
std::optional<RangeRequest> choose_part(SoupServerMessage* msg, uint64_t size, const Validators& v) {
  auto* req = soup_server_message_get_request_headers(msg);
  auto* h = soup_server_message_get_response_headers(msg);
  // Set ahead of the early returns, so that a 304 carries the validators too.
  soup_message_headers_replace(h, "Accept-Ranges", "bytes");
  soup_message_headers_replace(h, "ETag", v.etag.c_str());
  if (!v.modified.empty()) soup_message_headers_replace(h, "Last-Modified", v.modified.c_str());
  // Checked before Range: a client that already holds this version gets 304 even if it also asked
  // for a part.
  if (const char* tags = soup_message_headers_get_one(req, "If-None-Match"); tags && names_etag(tags, v.etag)) {
    soup_message_body_truncate(soup_server_message_get_response_body(msg));
    soup_server_message_set_status(msg, 304, nullptr);
    return std::nullopt;
  }
  RangeRequest range;
  if (const char* r = soup_message_headers_get_one(req, "Range")) {
    range = parse_range(r, size);
    // A range is only good against the version of the file the client already holds part of.
    const char* if_range = soup_message_headers_get_one(req, "If-Range");
    std::string_view held = if_range ? trim(if_range) : std::string_view();
    // If-Range has to equal the ETag or the Last-Modified text exactly, or else the whole file is
    // sent. The test for an empty date keeps an empty If-Range from matching a made file, which
    // has none.
    if (if_range && held != v.etag && (v.modified.empty() || held != v.modified)) range = RangeRequest{};
  }
  if (range.kind == RangeRequest::kUnsatisfiable) {
    soup_message_headers_replace(h, "Content-Range", ("bytes */" + std::to_string(size)).c_str());
    respond_error(msg, 416, "Requested range lies past the end of the file (" + std::to_string(size) + " bytes)");
    return std::nullopt;
  }
  return range;
}

// Sets the status and headers of a 200 or 206 answer and readies the body to be sent by hand;
// answers how many bytes to send from where, none for HEAD.
std::pair<uint64_t, uint64_t> begin_body(SoupServerMessage* msg, uint64_t size, const RangeRequest& range,
                                         const std::string& type, const FileOptions& how) {
  auto* h = soup_server_message_get_response_headers(msg);
  soup_message_headers_set_content_type(h, type.c_str(), nullptr);
  if (!how.download_name.empty())
    soup_message_headers_replace(h, "Content-Disposition", attachment_disposition(how.download_name).c_str());
  uint64_t first = 0, length = size;
  if (range.kind == RangeRequest::kPartial) {
    first = range.first;
    // Both ends are inclusive: 200 to 299 is 100 bytes.
    length = range.last - range.first + 1;
    soup_message_headers_set_content_range(h, goffset(range.first), goffset(range.last), goffset(size));
    soup_server_message_set_status(msg, 206, nullptr);
  } else {
    soup_server_message_set_status(msg, 200, nullptr);
  }
  soup_message_headers_set_encoding(h, SOUP_ENCODING_CONTENT_LENGTH);
  soup_message_headers_set_content_length(h, goffset(length));
  SoupMessageBody* body = soup_server_message_get_response_body(msg);
  soup_message_body_truncate(body);
  // Without accumulation libsoup drops each chunk once it is written, so a long transfer does not
  // pile up in memory.
  soup_message_body_set_accumulate(body, FALSE);
  // Zeroed only after Content-Length is set, so that HEAD still announces the length of the body
  // it leaves out.
  if (std::string_view(soup_server_message_get_method(msg)) == "HEAD") length = 0;
  if (length == 0) soup_message_body_complete(body);
  return {first, length};
}

}  // namespace

void respond_file(SoupServerMessage* msg, const std::string& path, const FileOptions& how) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  // fstat asks the descriptor, not the path, so the file checked is the file sent. A directory can
  // be opened read-only too, hence the S_ISREG test and the close below.
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) close(fd);
    return respond_error(msg, 404, "File not found");
  }
  // From here on the unique_ptr closes fd on each early return: 304, 416, HEAD or an empty file.
  auto stream = std::make_unique<Stream>();
  stream->fd = fd;
  const uint64_t size = uint64_t(st.st_size);
  char etag[64];
  // Size and modification time in nanoseconds, both in hex: 255 bytes changed at exactly one
  // second past the epoch give "ff-3b9aca00".
  std::snprintf(etag, sizeof etag, "\"%llx-%llx\"", static_cast<unsigned long long>(size),
                static_cast<unsigned long long>(st.st_mtim.tv_sec * 1000000000ll + st.st_mtim.tv_nsec));
  auto range = choose_part(msg, size, {etag, http_date(st.st_mtim.tv_sec)});
  if (!range) return;
  auto [first, length] =
      begin_body(msg, size, *range, how.content_type.empty() ? content_type_for(path) : how.content_type, how);
  if (length == 0) return;
  stream->pos = first;
  stream->remaining = length;
  // Ownership passes to the message, which deletes the Stream when it is destroyed; the bare
  // pointer given to the signal handler therefore stays valid for as long as the signal can fire.
  Stream* s = stream.release();
  g_object_set_data_full(G_OBJECT(msg), "qv-file-stream", s, [](gpointer p) { delete static_cast<Stream*>(p); });
  g_signal_connect(msg, "wrote-chunk",
                   G_CALLBACK(+[](SoupServerMessage* m, gpointer data) { push_chunk(m, static_cast<Stream*>(data)); }),
                   s);
  // Starts the cycle: wrote-chunk fires only after a chunk has been written, so the first one must
  // be queued by hand.
  push_chunk(msg, s);
}

void respond_made_file(SoupServerMessage* msg, std::string content, const FileOptions& how) {
  const uint64_t size = content.size();
  char* sum =
      g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(content.data()), content.size());
  // Half of the 64 hex digits of the SHA-256. The tag depends on content alone, so making the same
  // file again gives the same tag.
  std::string etag = "\"" + std::string(sum, 32) + "\"";
  g_free(sum);
  auto range = choose_part(msg, size, {etag, ""});
  if (!range) return;
  const std::string type = !how.content_type.empty() ? how.content_type : content_type_for(how.download_name);
  auto [first, length] = begin_body(msg, size, *range, type, how);
  if (length == 0) return;
  // The string lives on the heap until the last GBytes over it is released. part keeps whole alive
  // and the body takes its own reference to part, so both local references can be dropped.
  auto* kept = new std::string(std::move(content));
  GBytes* whole = g_bytes_new_with_free_func(
      kept->data(), kept->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, kept);
  GBytes* part = g_bytes_new_from_bytes(whole, first, length);
  g_bytes_unref(whole);
  SoupMessageBody* body = soup_server_message_get_response_body(msg);
  soup_message_body_append_bytes(body, part);
  g_bytes_unref(part);
  soup_message_body_complete(body);
}

}  // namespace qv
