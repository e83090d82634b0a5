// Answers a request with a file, from disk or made in memory: the whole file, one byte range of
// it (206) or 416 past its end; an ETag (and a file's Last-Modified), with 304 for a client that
// names the ETag in If-None-Match; its content type; for a download, a Content-Disposition with
// a plain and a UTF-8 name. A file on disk is streamed in small chunks from the descriptor opened
// once, so a large video is never held in memory and removing the file meanwhile neither cuts
// nor changes the answer.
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

// "attachment; filename=\"…\"; filename*=UTF-8''…": the plain name keeps printable ASCII and
// has "_" for every other byte, so no quote, backslash or control character can end or break
// the header; the UTF-8 name is the whole name, percent-encoded.
std::string attachment_disposition(const std::string& file_name);

// Whether an If-None-Match header names etag: "*", or one of a comma-separated list (weak tags
// compare by their value).
bool names_etag(std::string_view if_none_match, std::string_view etag);

struct FileOptions {
  std::string content_type = {};   // empty: from the file name's extension
  std::string download_name = {};  // when set, sent as an attachment under this name
};

// Answers GET and HEAD with the file at path, honouring Range, If-Range and If-None-Match. 404
// when the file is missing or is not a regular file.
void respond_file(SoupServerMessage* msg, const std::string& path, const FileOptions& how = {});
// The same for a file made in memory, under an ETag taken from its content; its content type
// comes from how, or else from the download name's extension.
void respond_made_file(SoupServerMessage* msg, std::string content, const FileOptions& how);

}  // namespace qv
