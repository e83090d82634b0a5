// The routing table: every endpoint is one add() line in its domain's routes file.
//
//   r.add("GET", "/api/meetings/{meetingId}/attendees/{attendeeId}", [&](Request& q, Response& a) {
//     a.send_json(service.attendee(q.param("meetingId"), q.param("attendeeId")));
//   });
//
// The table answers 404 for a path no route has, 405 with Allow for a path without the method,
// and HEAD as GET (libsoup leaves out the body). An ApiError thrown by a handler or a service
// becomes {"detail": ...} with its status; any other exception a 500.
//
// The loop only routes, streams and answers: a handler runs on a pool's thread (see Work) while
// its message waits, and what it answered is sent from the loop once it is done.
#pragma once

#include <libsoup/soup.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hh"
#include "core/work_pool.hh"
#include "http/body_stream.hh"
#include "http/file_response.hh"

namespace qv {

// What a POST, PUT or PATCH route reads as its body (other methods read none).
enum class Body {
  Object,  // a JSON object, in Request::body; anything else is refused with 400 first
  Array,   // a JSON array, in Request::body
  Raw,     // the bytes as sent (at most the JSON body cap), in Request::raw_body
  None,    // not read
  Stream,  // read by RouteOptions::stream as it arrives; the handler runs once it is in
};

// Where a route's handler runs.
enum class Work {
  Quick,  // on the request threads: reading and writing the database (the default)
  Heavy,  // on the heavy-work threads: anything that may take more than a few milliseconds of
          // work (a merge, an export, a rendering, re-indexing), so it never holds up a quick one
  Loop,   // on the loop itself: answers of microseconds and WebSocket handshakes
};

class Request {
 public:
  Request() = default;
  ~Request();
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  std::string method;
  json body;             // Body::Object or Body::Array
  std::string raw_body;  // Body::Raw

  // A {name} of the route's pattern, percent-decoded.
  const std::string& param(std::string_view name) const;
  // A query value, form-decoded (the first of that name). Refused with 400 when it is not
  // UTF-8 or holds a NUL.
  std::optional<std::string> query(std::string_view name) const;
  std::string header(const char* name) const;
  // Body::Stream: the sink the stream hook gave the body to, if it is a T.
  template <class T>
  T* streamed() const {
    return dynamic_cast<T*>(stream_);
  }

 private:
  friend class Router;
  SoupMessageHeaders* headers_ = nullptr;  // a copy, so that any thread may read it
  BodySink* stream_ = nullptr;
  std::vector<std::pair<std::string, std::string>> params_;
  std::vector<std::pair<std::string, std::string>> query_;
};

// What a handler answers, kept until the loop sends it (so that any thread may answer).
class Response {
 public:
  void send_json(const json& body, int status = 200);
  // Already-rendered text (e.g. a long list written straight to JSON text).
  void send_text(const std::string& body, const char* content_type, int status = 200);
  // A rendering kept elsewhere, shared rather than copied, under etag: a client that names it
  // in If-None-Match gets 304 without a body.
  void send_tagged(std::shared_ptr<const std::string> body, const char* content_type, const std::string& etag);
  // A file on disk: byte ranges, ETag and 304, its type from its extension unless how names one,
  // 404 when there is no such file (http/file_response.hh).
  void send_file(const std::string& path, const FileOptions& how = {});
  // A file on disk as a download named name.
  void send_attachment(const std::string& path, const std::string& name);
  // A file made in memory (captions, say) as a download named name, answered like one on disk.
  void send_attachment_text(const std::string& name, std::string text);
  void set_header(const char* name, const std::string& value);

 private:
  friend class Router;
  using Step = std::function<void(SoupServerMessage*)>;
  void add(Step step, bool answers);
  // What a handler threw, as its answer (after whatever it answered before).
  void fail(int status, const std::string& detail);
  // etag: none when empty.
  void send_shared(std::shared_ptr<const std::string> body, const char* content_type, const std::string& etag,
                   int status);
  // On the loop.
  void apply(SoupServerMessage* msg) const;

  std::vector<Step> steps_;
  bool answered_ = false;
};

using Handler = std::function<void(Request&, Response&)>;

struct RouteOptions {
  Body body = Body::Object;
  // Body::Stream: called before any of the body has arrived, to take it over (write it to disk,
  // say) with IncomingBody::stream_to, or to refuse it.
  std::function<void(IncomingBody&)> stream = {};
  // A WebSocket endpoint: the handler vets the handshake (an answer or an ApiError refuses it,
  // no answer accepts it) and accept gets the open connection. Without an upgrade: 426. Its
  // handler runs on the loop.
  std::function<void(const Request&, SoupWebsocketConnection*)> accept = {};
  Work work = Work::Quick;
};

constexpr size_t kMaxJsonBody = 1 << 20;

class Router {
 public:
  // Without pools every handler runs on the loop (a table tested on its own).
  Router() = default;
  Router(WorkPool& quick, WorkPool& heavy) : quick_(&quick), heavy_(&heavy) {}

  void add(const std::string& method, const std::string& pattern, Handler handler, RouteOptions options = {});

  // Answers msg from the table.
  void dispatch(SoupServerMessage* msg) const;
  // From libsoup's early handler: hands the body to the route's stream hook, or collects it
  // (up to kMaxJsonBody) for dispatch().
  void begin_body(SoupServerMessage* msg) const;
  // For libsoup's WebSocket handler, after dispatch() let the handshake through.
  void accept_websocket(SoupServerMessage* msg, SoupWebsocketConnection* conn) const;

  size_t size() const;
  // Every method some route answers, in the order first added, e.g. "GET, POST, DELETE, PUT".
  std::string methods() const;

 private:
  struct Route {
    std::string method;
    Handler handler;
    RouteOptions options;
  };
  struct Resource {
    std::vector<std::string> segments;  // "{name}" for a parameter
    std::vector<Route> routes;
  };
  struct Match {
    const Resource* resource = nullptr;
    std::vector<std::pair<std::string, std::string>> params;
  };
  std::optional<Match> match(SoupServerMessage* msg) const;
  static const Route* find_route(const Resource& res, const std::string& method);
  WorkPool* pool_for(const Route& route) const;
  // The handler, with what it throws as its answer.
  static void run(const Route& route, Request& req, Response& res);

  std::vector<Resource> resources_;
  WorkPool* quick_ = nullptr;
  WorkPool* heavy_ = nullptr;
};

}  // namespace qv
