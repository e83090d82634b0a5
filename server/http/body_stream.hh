// A request body taken over as it arrives (a route's RouteOptions::stream), such as an upload
// written to disk rather than held in memory.
#pragma once

#include <libsoup/soup.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// Where a streamed body goes. It stays with the request until the answer has been sent; the
// route's handler finds it with Request::streamed().
class BodySink {
 public:
  virtual ~BodySink() = default;
  // The next bytes of the body.
  virtual void write(std::string_view bytes) = 0;
};

// A request whose body is still to come, as the route's stream hook sees it. A small handle:
// a sink may keep a copy to refuse the request later.
class IncomingBody {
 public:
  explicit IncomingBody(SoupServerMessage* msg) : msg_(msg) {}

  std::string header(const char* name) const;
  // A parameter of the Content-Type when its media type is type (either in any case), such as
  // the boundary of multipart/form-data.
  std::optional<std::string> content_type_param(const char* type, const char* param) const;
  // The length the request announces, when it is sent with a Content-Length.
  std::optional<uint64_t> declared_length() const;

  // Refuses the request; the answer goes once the body has been read and dropped.
  void refuse(int status, const std::string& detail);
  // Refuses a body too large to be worth reading, without reading the rest of it. With
  // "Expect: 100-continue" the answer goes instead of the go-ahead; otherwise the sink is
  // dropped and the connection answered and closed. Called from BodySink::write, this happens
  // once write has returned.
  void refuse_now(int status, const std::string& detail);
  // Hands the body to sink as it arrives.
  void stream_to(std::unique_ptr<BodySink> sink);

 private:
  SoupServerMessage* msg_;
};

// The sink a request's body went to, if any.
BodySink* streamed_body(SoupServerMessage* msg);

}  // namespace qv
