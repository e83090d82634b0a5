// Incremental multipart/form-data parser: bytes go in as they arrive from the socket, parts
// come out as callbacks, and nothing but a small look-behind window is held in memory.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

struct PartHeaders {
  std::string name;                     // form field name
  std::optional<std::string> filename;  // present for file parts
  std::string content_type;
};

class MultipartSink {
 public:
  virtual ~MultipartSink() = default;
  // Each returns false to stop parsing (the sink's own error, e.g. a field too long).
  virtual bool on_part_begin(const PartHeaders& headers) = 0;
  virtual bool on_part_data(const char* data, size_t len) = 0;
  virtual bool on_part_end() = 0;
};

class MultipartParser {
 public:
  MultipartParser(std::string boundary, MultipartSink& sink);

  // False once the input is malformed or the sink refused; error() says why.
  bool feed(const char* data, size_t len);
  // True when the closing boundary has been seen; otherwise the body was cut short.
  bool finish();
  bool done() const { return state_ == State::kEpilogue; }
  const std::string& error() const { return error_; }

 private:
  enum class State { kPreamble, kAfterBoundary, kHeaders, kBody, kEpilogue, kFailed };
  bool fail(std::string why);
  bool parse_headers(std::string_view block);
  bool step();

  std::string delimiter_;  // "\r\n--" + boundary
  MultipartSink& sink_;
  State state_ = State::kPreamble;
  std::string buf_;
  std::string error_;
  bool sink_refused_ = false;
};

// The boundary parameter of a multipart/form-data Content-Type, if it is one.
std::optional<std::string> multipart_boundary(std::string_view content_type);

}  // namespace qv
