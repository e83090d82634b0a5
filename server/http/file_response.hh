// Answers a request with a file from disk: the whole file, one byte range of it (206) or 416,
// streamed in small chunks so a large video is never held in memory.
#pragma once

#include <libsoup/soup.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

struct RangeRequest {
  enum Kind { kWhole, kPartial, kUnsatisfiable } kind = kWhole;
  uint64_t first = 0;  // inclusive byte positions, for kPartial
  uint64_t last = 0;
};

// Reads a Range header for a file of size bytes. One range of the form "bytes=a-b", "bytes=a-" or
// "bytes=-n" is served; anything else that is not understood (another unit, several ranges, bad
// syntax) means the whole file, as HTTP allows. A range that starts past the end, or an empty
// suffix, is unsatisfiable.
RangeRequest parse_range(std::string_view header, uint64_t size);

// Content type of a file served for download or playback, from its extension.
const char* content_type_for(const std::string& file_name);

// "attachment; filename=…; filename*=UTF-8''…" with an ASCII fallback name.
std::string attachment_disposition(const std::string& file_name);

struct FileResponse {
  std::string content_type;   // empty: from the file name's extension
  std::string download_name;  // when set, sent as an attachment under this name
};

// Answers GET and HEAD with the file at path, honouring Range and If-Range. 404 when the file is
// missing or is not a regular file.
void respond_file(SoupServerMessage* msg, const std::string& path, const FileResponse& how = {});

}  // namespace qv
