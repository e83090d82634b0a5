#include "http/file_response.hh"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <ctime>
#include <filesystem>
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
  if (a.empty()) {
    auto n = parse_position(b);
    if (!n) return whole;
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
  if (*first >= size) return RangeRequest{RangeRequest::kUnsatisfiable};
  r.first = *first;
  r.last = last && *last < size ? *last : size - 1;
  return r;
}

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

std::string attachment_disposition(const std::string& name) {
  std::string ascii;
  for (unsigned char c : name)
    ascii.push_back(c >= 0x20 && c < 0x7f && c != '"' && c != '\\' ? static_cast<char>(c) : '_');
  char* enc = g_uri_escape_string(name.c_str(), nullptr, FALSE);
  std::string disp = "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + enc;
  g_free(enc);
  return disp;
}

namespace {

constexpr size_t kChunk = 64 * 1024;

// The open file and how much of the range is still to be sent; lives as long as the message.
struct Stream {
  int fd = -1;
  uint64_t pos = 0;
  uint64_t remaining = 0;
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
  size_t want = size_t(std::min<uint64_t>(kChunk, s->remaining));
  auto* buf = static_cast<guchar*>(g_malloc(want));
  ssize_t n;
  do n = pread(s->fd, buf, want, off_t(s->pos));
  while (n < 0 && errno == EINTR);
  if (n <= 0) {
    g_free(buf);
    if (GIOStream* conn = soup_server_message_steal_connection(msg)) {
      g_io_stream_close(conn, nullptr, nullptr);
      g_object_unref(conn);
    }
    return;
  }
  s->pos += uint64_t(n);
  s->remaining -= uint64_t(n);
  soup_message_body_append_take(body, buf, size_t(n));
}

}  // namespace

void respond_file(SoupServerMessage* msg, const std::string& path, const FileResponse& how) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) close(fd);
    return respond_error(msg, 404, "File not found");
  }
  auto stream = std::make_unique<Stream>();
  stream->fd = fd;
  const uint64_t size = uint64_t(st.st_size);

  auto* req = soup_server_message_get_request_headers(msg);
  auto* h = soup_server_message_get_response_headers(msg);
  char etag[64];
  std::snprintf(etag, sizeof etag, "\"%llx-%llx\"", static_cast<unsigned long long>(size),
                static_cast<unsigned long long>(st.st_mtim.tv_sec * 1000000000ll + st.st_mtim.tv_nsec));
  const std::string modified = http_date(st.st_mtim.tv_sec);

  RangeRequest range;
  if (const char* r = soup_message_headers_get_one(req, "Range")) {
    range = parse_range(r, size);
    // A range is only good against the version of the file the client already holds part of.
    const char* if_range = soup_message_headers_get_one(req, "If-Range");
    if (if_range && std::string_view(trim(if_range)) != etag && std::string_view(trim(if_range)) != modified)
      range = RangeRequest{};
  }

  soup_message_headers_replace(h, "Accept-Ranges", "bytes");
  soup_message_headers_replace(h, "ETag", etag);
  soup_message_headers_replace(h, "Last-Modified", modified.c_str());
  if (range.kind == RangeRequest::kUnsatisfiable) {
    soup_message_headers_replace(h, "Content-Range", ("bytes */" + std::to_string(size)).c_str());
    return respond_error(msg, 416,
                         "Requested range lies past the end of the file (" + std::to_string(size) + " bytes)");
  }

  const std::string type = how.content_type.empty() ? content_type_for(path) : how.content_type;
  soup_message_headers_set_content_type(h, type.c_str(), nullptr);
  if (!how.download_name.empty())
    soup_message_headers_replace(h, "Content-Disposition", attachment_disposition(how.download_name).c_str());
  uint64_t length = size;
  if (range.kind == RangeRequest::kPartial) {
    length = range.last - range.first + 1;
    stream->pos = range.first;
    soup_message_headers_set_content_range(h, goffset(range.first), goffset(range.last), goffset(size));
    soup_server_message_set_status(msg, 206, nullptr);
  } else {
    soup_server_message_set_status(msg, 200, nullptr);
  }
  stream->remaining = length;
  soup_message_headers_set_encoding(h, SOUP_ENCODING_CONTENT_LENGTH);
  soup_message_headers_set_content_length(h, goffset(length));

  SoupMessageBody* body = soup_server_message_get_response_body(msg);
  soup_message_body_truncate(body);
  soup_message_body_set_accumulate(body, FALSE);
  if (std::string_view(soup_server_message_get_method(msg)) == "HEAD" || length == 0) {
    soup_message_body_complete(body);
    return;
  }
  Stream* s = stream.release();
  g_object_set_data_full(G_OBJECT(msg), "qv-file-stream", s, [](gpointer p) { delete static_cast<Stream*>(p); });
  g_signal_connect(msg, "wrote-chunk",
                   G_CALLBACK(+[](SoupServerMessage* m, gpointer data) { push_chunk(m, static_cast<Stream*>(data)); }),
                   s);
  push_chunk(msg, s);
}

}  // namespace qv
