/*
 * Matches a request to a route, runs its handler and turns what the handler recorded into the
 * answer. begin_body() has to see a message before dispatch(), because it sets up where the body
 * goes: into a capped string kept on the message, or to the route's stream hook. dispatch() then
 * copies headers, parameters and query into a Request and lets run() fill a Response, on a pool's
 * thread or on the spot. A Response is a list of closures that touch the message only when apply()
 * runs them on the loop, so a pool thread can work without using the message itself.
 */
#include "http/router.hh"

#include <algorithm>
#include <stdexcept>

#include "core/api_error.hh"
#include "db/disk_full.hh"
#include "http/util.hh"

namespace qv {
namespace {

const char* kBodyKey = "qv-body";

// Throws while the table is being built, not when a request comes in. A pattern that splits into
// no segments is refused as well.
std::vector<std::string> pattern_segments(const std::string& pattern) {
  auto segs = split_path(pattern);
  if (!segs || segs->empty()) throw std::logic_error("bad route pattern " + pattern);
  return *segs;
}

// The length test makes "{}" a literal segment, since a parameter needs at least one character
// between its braces.
bool is_param(const std::string& seg) { return seg.size() > 2 && seg.front() == '{' && seg.back() == '}'; }

bool reads_body(const std::string& method) { return method == "POST" || method == "PUT" || method == "PATCH"; }

bool is_websocket_upgrade(SoupServerMessage* msg) {
  auto* h = soup_server_message_get_request_headers(msg);
  return soup_message_headers_header_contains(h, "Upgrade", "websocket") ||
         soup_message_headers_header_contains(h, "Upgrade", "WebSocket");
}

// The collected body, taken from the message for the handler's thread.
void take_body(SoupServerMessage* msg, Request& req) {
  // Swapping avoids copying up to a megabyte. The emptied string still belongs to the message, and
  // without a stored string raw_body just stays empty.
  if (auto* text = static_cast<std::string*>(g_object_get_data(G_OBJECT(msg), kBodyKey))) req.raw_body.swap(*text);
}

// The body as the route wants it, read on the handler's thread; refusals before the handler runs.
void parse_body(Body kind, Request& req) {
  // Raw leaves through here too, with its bytes still in raw_body for the handler.
  if (kind != Body::Object && kind != Body::Array) return;
  if (req.raw_body.empty()) throw ApiError(400, "Expected a JSON body");
  // The last argument turns exceptions off: bad text gives a discarded value, which is checked
  // below and becomes a 400 instead of a 500.
  req.body = json::parse(req.raw_body, nullptr, false);
  // Swapping with a temporary gives the memory back, which clear() need not do, so the text and
  // its parsed tree are not both held while the handler runs.
  std::string().swap(req.raw_body);
  if (req.body.is_discarded()) throw ApiError(400, "Malformed JSON body");
  if (kind == Body::Object && !req.body.is_object()) throw ApiError(400, "Expected a JSON object");
  if (kind == Body::Array && !req.body.is_array()) throw ApiError(400, "Expected a JSON array");
}

// The caller owns the result; a Request releases it in its destructor. Appending instead of
// replacing keeps headers that occur more than once.
SoupMessageHeaders* copy_headers(SoupMessageHeaders* from) {
  SoupMessageHeaders* to = soup_message_headers_new(SOUP_MESSAGE_HEADERS_REQUEST);
  soup_message_headers_foreach(
      from,
      [](const char* name, const char* value, gpointer to) {
        soup_message_headers_append(static_cast<SoupMessageHeaders*>(to), name, value);
      },
      to);
  return to;
}

void collect_body(SoupServerMessage* msg) {
  // Collected here with a cap instead of by libsoup, which would keep any amount.
  soup_message_body_set_accumulate(soup_server_message_get_request_body(msg), FALSE);
  auto* body = new std::string;
  // The message owns the string and deletes it when it goes away itself, so the pointer given to
  // the signal handler below stays valid for as long as chunks can arrive.
  g_object_set_data_full(G_OBJECT(msg), kBodyKey, body, [](gpointer p) { delete static_cast<std::string*>(p); });
  g_signal_connect(msg, "got-chunk", G_CALLBACK(+[](SoupServerMessage* m, GBytes* chunk, gpointer data) {
                     auto* body = static_cast<std::string*>(data);
                     gsize n = 0;
                     auto* p = static_cast<const char*>(g_bytes_get_data(chunk, &n));
                     // Tested before the append, so the string never outgrows kMaxJsonBody (1 <<
                     // 20, or 1,048,576 bytes). With 1,048,000 bytes held, a chunk of 576 still
                     // fits and one of 577 is refused.
                     if (body->size() + n > kMaxJsonBody) {
                       if (!early_error(m)) set_early_error(m, 413, "Request body too large");
                       return;
                     }
                     body->append(p, n);
                   }),
                   body);
}

}  // namespace

// Asking for a name the pattern lacks is a mistake in the routes, not in the request, so it throws
// a logic_error that run() answers as a 500. The reference is good for as long as the Request
// lives.
const std::string& Request::param(std::string_view name) const {
  for (const auto& [k, v] : params_)
    if (k == name) return v;
  throw std::logic_error("route has no parameter " + std::string(name));
}

std::optional<std::string> Request::query(std::string_view name) const {
  for (const auto& [k, v] : query_) {
    if (k != name) continue;
    // Checked only for the name asked for, so a malformed value under some other name does not
    // fail the request.
    if (v.find('\0') != std::string::npos || !g_utf8_validate(v.data(), static_cast<gssize>(v.size()), nullptr))
      throw ApiError(400, std::string(name) + " must be UTF-8 text without NUL characters");
    return v;
  }
  return std::nullopt;
}

Request::~Request() {
  if (headers_) soup_message_headers_unref(headers_);
}

// A missing header and an empty one both come back as "".
std::string Request::header(const char* name) const {
  const char* v = headers_ ? soup_message_headers_get_one(headers_, name) : nullptr;
  return v ? v : "";
}

// Goes behind the steps already recorded, so if a handler calls send_json() and then throws,
// apply() writes the JSON first and the error last.
void Response::fail(int status, const std::string& detail) {
  add([status, detail](SoupServerMessage* msg) { respond_error(msg, status, detail); }, true);
}

void Response::add(Step step, bool answers) {
  steps_.push_back(std::move(step));
  // Or-ed in, so a set_header() after the answer does not make the response count as unanswered.
  answered_ |= answers;
}

void Response::apply(SoupServerMessage* msg) const {
  for (const auto& step : steps_) step(msg);
}

void Response::send_json(const json& body, int status) {
  // Written out here, on the handler's thread: a long answer costs the loop nothing.
  send_shared(std::make_shared<const std::string>(body.dump(-1, ' ', false, json::error_handler_t::replace)),
              "application/json", "", status);
}

void Response::send_text(const std::string& body, const char* content_type, int status) {
  send_shared(std::make_shared<const std::string>(body), content_type, "", status);
}

// A null body is not allowed: the step built from it reads the string's data and size.
void Response::send_tagged(std::shared_ptr<const std::string> body, const char* content_type, const std::string& etag) {
  send_shared(std::move(body), content_type, etag, 200);
}

void Response::send_shared(std::shared_ptr<const std::string> body, const char* content_type, const std::string& etag,
                           int status) {
  // A step of its own ahead of the answer, so a 304 carries the ETag as well as a 200.
  if (!etag.empty()) set_header("ETag", etag);
  add(
      [body = std::move(body), type = std::string(content_type), etag, status](SoupServerMessage* msg) {
        const char* tags = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "If-None-Match");
        if (!etag.empty() && tags && names_etag(tags, etag)) {
          soup_server_message_set_status(msg, 304, nullptr);
          return set_body(msg, type.c_str(), "");
        }
        // The body is shared with the message rather than copied.
        auto* keep = new std::shared_ptr<const std::string>(body);
        // The bytes point into the shared string itself. The shared_ptr on the heap keeps that
        // string alive until the last reference to the bytes is dropped, even if the handler's
        // side has let go of it long before.
        GBytes* bytes = g_bytes_new_with_free_func(
            (*keep)->data(), (*keep)->size(),
            [](gpointer p) { delete static_cast<std::shared_ptr<const std::string>*>(p); }, keep);
        soup_message_headers_set_content_type(soup_server_message_get_response_headers(msg), type.c_str(), nullptr);
        soup_server_message_set_status(msg, status, nullptr);
        auto* out = soup_server_message_get_response_body(msg);
        // Clears a body written by an earlier step, which would otherwise be sent in front of this
        // one.
        soup_message_body_truncate(out);
        soup_message_body_append_bytes(out, bytes);
        g_bytes_unref(bytes);
      },
      true);
}

void Response::send_file(const std::string& path, const FileOptions& how) {
  // Only the path is kept, so the file has to outlive the handler: respond_file() gets to it when
  // the step runs on the loop.
  add([path, how](SoupServerMessage* msg) { respond_file(msg, path, how); }, true);
}

void Response::send_attachment(const std::string& path, const std::string& name) {
  send_file(path, {.download_name = name});
}

void Response::send_attachment_text(const std::string& name, std::string text) {
  // A std::function must be copyable, so the text sits behind a shared_ptr from which the step can
  // move it out. That makes the step good for one apply() only.
  auto made = std::make_shared<std::string>(std::move(text));
  add([made, name](SoupServerMessage* msg) { respond_made_file(msg, std::move(*made), {.download_name = name}); },
      true);
}

// Replaces an earlier value of the same name, and does not count as an answer: a handler that only
// sets headers ends in run()'s "gave no answer" error, unless its route is a WebSocket one.
void Response::set_header(const char* name, const std::string& value) {
  add(
      [name = std::string(name), value](SoupServerMessage* msg) {
        soup_message_headers_replace(soup_server_message_get_response_headers(msg), name.c_str(), value.c_str());
      },
      false);
}

// All routes have to be added before requests are served. dispatch() gives pool threads plain
// pointers into these vectors, and a later push_back could move the routes away under them.
void Router::add(const std::string& method, const std::string& pattern, Handler handler, RouteOptions options) {
  auto segs = pattern_segments(pattern);
  if (options.stream) options.body = Body::Stream;
  if (options.body == Body::Stream && !options.stream)
    throw std::logic_error("streamed route without a hook: " + pattern);
  Resource* res = nullptr;
  // Segments are compared as text, so two methods share a resource only if their parameters are
  // spelled alike. GET /a/{id} and PUT /a/{key} would make two resources, and match() would settle
  // on the first for both methods.
  for (auto& r : resources_)
    if (r.segments == segs) res = &r;
  if (!res) res = &resources_.emplace_back(Resource{segs, {}});
  for (const auto& r : res->routes)
    if (r.method == method) throw std::logic_error(method + " " + pattern + " added twice");
  res->routes.push_back(Route{method, std::move(handler), std::move(options)});
}

// Counts method and path pairs: GET and PUT on one path are two.
size_t Router::size() const {
  size_t n = 0;
  for (const auto& r : resources_) n += r.routes.size();
  return n;
}

std::string Router::methods() const {
  std::vector<std::string> seen;
  // Goes path by path, so GET /a, POST /b and then PUT /a come out as "GET, PUT, POST".
  for (const auto& res : resources_)
    for (const auto& r : res.routes)
      if (std::find(seen.begin(), seen.end(), r.method) == seen.end()) seen.push_back(r.method);
  std::string out;
  for (const auto& m : seen) out += (out.empty() ? "" : ", ") + m;
  return out;
}

std::optional<Router::Match> Router::match(SoupServerMessage* msg) const {
  auto segs = split_path(g_uri_get_path(soup_server_message_get_uri(msg)));
  if (!segs) return std::nullopt;
  // The most literal pattern wins: /profiles/enroll before /profiles/{profileId}.
  std::optional<Match> best;
  // One flag per segment, true for a literal, compared from the left. For /a/b/c the pattern
  // /a/b/{y} ranks 1,1,0 and beats /a/{x}/c with 1,0,1, because the second segment decides.
  std::vector<bool> best_rank;
  for (const auto& res : resources_) {
    if (res.segments.size() != segs->size()) continue;
    Match m{&res, {}};
    std::vector<bool> rank;
    bool ok = true;
    for (size_t i = 0; ok && i < segs->size(); ++i) {
      const auto& p = res.segments[i];
      if (is_param(p)) {
        // Cuts off the braces: "{meetingId}" has 11 characters, so 9 are taken from index 1.
        m.params.emplace_back(p.substr(1, p.size() - 2), (*segs)[i]);
        rank.push_back(false);
      } else {
        ok = p == (*segs)[i];
        rank.push_back(true);
      }
    }
    // Strictly greater, so of two patterns with equal rank the one added first stays.
    if (ok && (!best || rank > best_rank)) {
      best = std::move(m);
      best_rank = std::move(rank);
    }
  }
  return best;
}

const Router::Route* Router::find_route(const Resource& res, const std::string& method) {
  for (const auto& r : res.routes)
    if (r.method == method) return &r;
  // Reached only when the path has no HEAD route of its own. The recursion goes one level deep,
  // since GET does not come back here.
  if (method == "HEAD") return find_route(res, "GET");
  return nullptr;
}

void Router::begin_body(SoupServerMessage* msg) const {
  std::string method = soup_server_message_get_method(msg);
  if (auto m = match(msg))
    if (const Route* r = find_route(*m->resource, method); r && r->options.body == Body::Stream) {
      IncomingBody body(msg);
      // The IncomingBody lives on this stack frame, so a hook must not keep a reference to it
      // after returning.
      r->options.stream(body);
      return;
    }
  // Unknown paths and methods land here as well, so the cap holds for their bodies too before
  // dispatch() refuses them.
  collect_body(msg);
}

namespace {

// A request whose handler runs on a pool: its message waits (paused, with a reference held) until
// the loop sends the answer, unless it finished first (the client left, the server stopped).
struct Pending {
  SoupServerMessage* msg;
  std::unique_ptr<Request> req;
  Response res;
  gulong finished_handler = 0;
  // Set by the "finished" signal and read by the callback that sends the answer. Both run on the
  // loop, so it needs no lock.
  bool gone = false;
};

}  // namespace

// Null means run at once on the loop. A WebSocket route gets that whatever its Work says, and so
// does every route of a Router built without pools.
WorkPool* Router::pool_for(const Route& route) const {
  if (route.options.accept || route.options.work == Work::Loop) return nullptr;
  return route.options.work == Work::Heavy ? heavy_ : quick_;
}

void Router::run(const Route& route, Request& req, Response& res) {
  try {
    // Inside the try, so that a refused body becomes an answer in the same way as a handler's own
    // ApiError.
    if (reads_body(req.method)) parse_body(route.options.body, req);
    route.handler(req, res);
    if (!route.options.accept && !res.answered_) throw std::logic_error(req.method + " handler gave no answer");
  } catch (const ApiError& e) {
    res.fail(e.status, e.what());
  } catch (const std::exception& e) {
    if (is_disk_full(e))
      res.fail(507, kNoSpace);
    else
      res.fail(500, std::string("Internal error: ") + e.what());
  }
}

void Router::dispatch(SoupServerMessage* msg) const {
  std::string method = soup_server_message_get_method(msg);
  auto req = std::make_unique<Request>();
  const Route* route = nullptr;
  try {
    auto m = match(msg);
    if (!m) throw ApiError(404, "Not Found");
    route = find_route(*m->resource, method);
    if (!route) {
      std::string allow;
      for (const auto& r : m->resource->routes) allow += (allow.empty() ? "" : ", ") + r.method;
      // Set before the throw, because the catch below only knows the status and the text.
      soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Allow", allow.c_str());
      throw ApiError(405, "Method Not Allowed");
    }
    if (route->options.accept && !is_websocket_upgrade(msg)) throw ApiError(426, "This is a WebSocket endpoint");
    req->method = method;
    // The handler may run on another thread while the loop keeps the message, so all it may ask
    // for is copied here first.
    req->headers_ = copy_headers(soup_server_message_get_request_headers(msg));
    req->params_ = std::move(m->params);
    req->query_ = decode_query(g_uri_get_query(soup_server_message_get_uri(msg)));
    if (route->options.body == Body::Stream)
      req->stream_ = streamed_body(msg);
    else if (reads_body(method) && route->options.body != Body::None)
      take_body(msg, *req);
  } catch (const ApiError& e) {
    return respond_error(msg, e.status, e.what());
  } catch (const std::exception& e) {
    return respond_error(msg, 500, std::string("Internal error: ") + e.what());
  }

  WorkPool* pool = pool_for(*route);
  if (!pool) {
    Response res;
    run(*route, *req, res);
    return res.apply(msg);
  }
  auto* p = new Pending{msg, std::move(req), {}};
  // The client may leave while the handler runs. This reference keeps the message valid until the
  // cleanup below, and the signal that follows only notes that it has finished.
  g_object_ref(msg);
  p->finished_handler = g_signal_connect(
      msg, "finished", G_CALLBACK(+[](SoupServerMessage*, gpointer data) { static_cast<Pending*>(data)->gone = true; }),
      p);
  soup_server_message_pause(msg);
  set_working(msg, true);
  // Has to be asked for on this thread, as a pool thread would get its own default context. The
  // reference is released at the end of the posted job.
  GMainContext* loop = g_main_context_ref_thread_default();
  pool->post([p, route, loop] {
    run(*route, *p->req, p->res);
    p->req.reset();  // its body goes here, not on the loop
    g_main_context_invoke_full(
        loop, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* p = static_cast<Pending*>(data);
          // A finished message gets no answer. The cleanup function below runs in either case.
          if (!p->gone) {
            set_working(p->msg, false);
            p->res.apply(p->msg);
            soup_server_message_unpause(p->msg);
          }
          return G_SOURCE_REMOVE;
        },
        p,
        [](gpointer data) {
          auto* p = static_cast<Pending*>(data);
          // Disconnected first, since the signal handler's data is p and the message may outlive
          // it. p goes last because both calls read from it.
          g_signal_handler_disconnect(p->msg, p->finished_handler);
          g_object_unref(p->msg);
          delete p;
        });
    g_main_context_unref(loop);
  });
}

void Router::accept_websocket(SoupServerMessage* msg, SoupWebsocketConnection* conn) const {
  // Matched a second time, as dispatch() leaves nothing behind on the message about the route it
  // chose.
  auto m = match(msg);
  const Route* route = m ? find_route(*m->resource, "GET") : nullptr;
  if (!route || !route->options.accept) {
    soup_websocket_connection_close(conn, SOUP_WEBSOCKET_CLOSE_POLICY_VIOLATION, "unknown channel");
    return;
  }
  Request req;
  req.method = "GET";
  req.headers_ = copy_headers(soup_server_message_get_request_headers(msg));
  req.params_ = std::move(m->params);
  req.query_ = decode_query(g_uri_get_query(soup_server_message_get_uri(msg)));
  // req ends with this function, so accept has to copy whatever it needs for the connection's
  // later life.
  route->options.accept(req, conn);
}

}  // namespace qv
