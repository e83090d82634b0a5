#include "http/server.hh"

#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "http/cors.hh"
#include "http/util.hh"

namespace qv {

struct Server::Front {
  Front(Server& s, std::shared_ptr<ConnectionGuard::Clients> clients) : server(s), guard(s.opts_, std::move(clients)) {}
  Server& server;
  ConnectionGuard guard;
  SoupServer* soup = nullptr;
  // The loops after the first: their own context, on a thread of their own.
  GMainContext* ctx = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;
};

namespace {

size_t loops_wanted(const ServerOptions& o) {
  if (o.http_loops > 0) return size_t(o.http_loops);
  return std::clamp<size_t>(g_get_num_processors() / 4, 1, 4);
}

GSocketAddress* listen_address(const ServerOptions& o, int port) {
  std::string host = o.host;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  GInetAddress* addr = host == "localhost" ? g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4)
                                           : g_inet_address_new_from_string(host.c_str());
  if (!addr) throw std::runtime_error("cannot listen on " + o.host + ": not an IP address");
  GSocketAddress* sa = g_inet_socket_address_new(addr, static_cast<guint16>(port));
  g_object_unref(addr);
  return sa;
}

// With SO_REUSEPORT, a second server started on a port already served would share it instead
// of failing; a plain bind first tells whether anything listens there.
void refuse_a_port_in_use(const ServerOptions& o) {
  if (o.port == 0) return;
  GSocketAddress* sa = listen_address(o, o.port);
  GError* err = nullptr;
  GSocket* probe = g_socket_new(g_socket_address_get_family(sa), G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &err);
  bool ok = probe && g_socket_bind(probe, sa, TRUE, &err);
  if (probe) g_object_unref(probe);
  g_object_unref(sa);
  if (!ok) {
    std::string why = err ? err->message : "unknown error";
    g_clear_error(&err);
    throw std::runtime_error("cannot listen on " + o.host + ":" + std::to_string(o.port) + ": " + why);
  }
}

// g_socket_bind turns SO_REUSEPORT off for stream sockets, so the shared bind is done here.
gboolean bind_shared(GSocket* sock, GSocketAddress* sa, GError** err) {
  int fd = g_socket_get_fd(sock), on = 1;
  struct sockaddr_storage native {};
  if (!g_socket_address_to_native(sa, &native, sizeof native, err)) return FALSE;
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0 ||
      bind(fd, reinterpret_cast<sockaddr*>(&native), static_cast<socklen_t>(g_socket_address_get_native_size(sa))) !=
          0) {
    int e = errno;
    g_set_error(err, G_IO_ERROR, g_io_error_from_errno(e), "Error binding to address: %s", g_strerror(e));
    return FALSE;
  }
  return TRUE;
}

}  // namespace

Server::Server(ServerOptions opts, const Router& router) : opts_(std::move(opts)), router_(router) {}

Server::~Server() { stop(); }

void Server::close(Front& f) {
  f.guard.stop();
  if (f.soup) {
    soup_server_disconnect(f.soup);
    g_object_unref(f.soup);
    f.soup = nullptr;
  }
}

void Server::stop_other_loops() {
  while (fronts_.size() > 1) {
    Front& f = *fronts_.back();
    g_main_context_invoke(
        f.ctx,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        f.loop);
    f.thread.join();
    g_main_loop_unref(f.loop);
    g_main_context_unref(f.ctx);
    fronts_.pop_back();
  }
}

void Server::stop() {
  stop_other_loops();
  if (!fronts_.empty()) close(*fronts_.front());
  fronts_.clear();
}

std::string Server::url() const {
  std::string host = opts_.host;
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  return "http://" + host + ":" + std::to_string(port_);
}

// On the front's own thread, its context the default there.
void Server::listen(Front& f, bool share_port) {
  // Raw paths: the router decodes each segment once itself. Decoded by libsoup first, "%2541"
  // would arrive as "%41" and be decoded again into "A", and a name holding "%" not at all.
  f.soup = soup_server_new("server-header", "quorvane-server/1.0 ", "raw-paths", TRUE, nullptr);
  // libsoup refuses some request lines itself (an encoded slash or NUL in the path) with a
  // bare 400; give those the same JSON error shape as every other refusal.
  g_signal_connect(f.soup, "request-started", G_CALLBACK(on_request_started), &f);
  soup_server_add_early_handler(f.soup, nullptr, on_early, &f, nullptr);
  soup_server_add_handler(f.soup, nullptr, on_request, &f, nullptr);
  soup_server_add_websocket_handler(f.soup, nullptr, nullptr, nullptr, on_websocket, &f, nullptr);

  // The loops after the first take the port the first one was given.
  const bool first = &f == fronts_.front().get();
  const int port = first ? opts_.port : port_;
  GSocketAddress* sa = listen_address(opts_, port);
  GError* err = nullptr;
  // Bursts of connections wait in the kernel's queue rather than being dropped and retried
  // seconds later (libsoup's own listen allows 10); the kernel caps it at net.core.somaxconn.
  GSocket* sock = g_socket_new(g_socket_address_get_family(sa), G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &err);
  if (sock) g_socket_set_listen_backlog(sock, 65535);
  gboolean ok = sock && (share_port ? bind_shared(sock, sa, &err) : g_socket_bind(sock, sa, TRUE, &err)) &&
                g_socket_listen(sock, &err) &&
                soup_server_listen_socket(f.soup, sock, static_cast<SoupServerListenOptions>(0), &err);
  if (ok && first) {
    port_ = port;
    if (auto* local = G_INET_SOCKET_ADDRESS(g_socket_get_local_address(sock, nullptr))) {
      port_ = g_inet_socket_address_get_port(local);
      g_object_unref(local);
    }
  }
  if (sock) g_object_unref(sock);
  g_object_unref(sa);
  if (!ok) {
    std::string why = err ? err->message : "unknown error";
    g_clear_error(&err);
    throw std::runtime_error("cannot listen on " + opts_.host + ":" + std::to_string(port) + ": " + why);
  }
  f.guard.start();
}

void Server::start() {
  const size_t n = loops_wanted(opts_);
  if (n > 1) refuse_a_port_in_use(opts_);
  auto clients = std::make_shared<ConnectionGuard::Clients>();
  fronts_.push_back(std::make_unique<Front>(*this, clients));
  try {
    listen(*fronts_.front(), n > 1);
    while (fronts_.size() < n) {
      auto& f = *fronts_.emplace_back(std::make_unique<Front>(*this, clients));
      f.ctx = g_main_context_new();
      f.loop = g_main_loop_new(f.ctx, FALSE);
      std::promise<std::string> listening;
      auto started = listening.get_future();
      f.thread = std::thread([this, &f, &listening] {
        pthread_setname_np(pthread_self(), "qv-http");
        g_main_context_push_thread_default(f.ctx);
        std::string error;
        try {
          listen(f, true);
        } catch (const std::exception& e) {
          error = e.what();
        }
        const bool run = error.empty();
        listening.set_value(std::move(error));
        if (run) g_main_loop_run(f.loop);
        close(f);
        while (g_main_context_iteration(f.ctx, FALSE)) {
        }
        g_main_context_pop_thread_default(f.ctx);
      });
      if (std::string error = started.get(); !error.empty()) throw std::runtime_error(error);
    }
  } catch (...) {
    stop();
    throw;
  }
}

namespace {

std::string header(SoupServerMessage* msg, const char* name) {
  const char* v = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), name);
  return v ? v : "";
}

constexpr size_t kMaxTarget = 16 * 1024;
constexpr size_t kMaxHeaderBlock = 32 * 1024;

// A request whose length is told twice over (two different Content-Lengths, or one beside
// Transfer-Encoding) may be read differently by a proxy in front: what one takes for the body
// the other takes for a second request. Such requests are refused with the connection.
std::optional<std::pair<int, std::string>> framing_fault(SoupServerMessage* msg) {
  struct Seen {
    std::vector<std::string> lengths;
    bool encoding = false;
    size_t bytes = 0;
  } seen;
  soup_message_headers_foreach(
      soup_server_message_get_request_headers(msg),
      [](const char* name, const char* value, gpointer p) {
        auto* s = static_cast<Seen*>(p);
        s->bytes += std::strlen(name) + std::strlen(value) + 4;
        if (g_ascii_strcasecmp(name, "Content-Length") == 0) s->lengths.emplace_back(value);
        if (g_ascii_strcasecmp(name, "Transfer-Encoding") == 0) s->encoding = true;
      },
      &seen);
  for (const auto& l : seen.lengths)
    if (l != seen.lengths.front()) return std::pair(400, std::string("Conflicting Content-Length headers"));
  if (!seen.lengths.empty() && seen.encoding)
    return std::pair(400, std::string("Content-Length and Transfer-Encoding must not both be sent"));
  GUri* uri = soup_server_message_get_uri(msg);
  const char* query = g_uri_get_query(uri);
  if (std::strlen(g_uri_get_path(uri)) + (query ? std::strlen(query) : 0) > kMaxTarget)
    return std::pair(414, "The URL is longer than " + std::to_string(kMaxTarget) + " bytes");
  if (seen.bytes > kMaxHeaderBlock)
    return std::pair(431, "The request headers are larger than " + std::to_string(kMaxHeaderBlock) + " bytes");
  return std::nullopt;
}

}  // namespace

void Server::on_request_started(SoupServer*, SoupServerMessage* msg, gpointer front) {
  static_cast<Front*>(front)->guard.request_started(msg);
  // libsoup refuses some requests itself with a bare 400 before any handler runs. A malformed
  // request line or escape gets this body; the early handler clears it for every request that
  // gets further.
  set_body(msg, "application/json", "{\"detail\":\"Bad request\"}");
  // A path with an encoded slash or NUL names nothing here: 404 in the usual JSON shape.
  g_signal_connect(msg, "got-headers", G_CALLBACK(+[](SoupServerMessage* m, gpointer front) {
                     static_cast<Front*>(front)->guard.got_headers(m);
                     if (soup_server_message_get_status(m) != SOUP_STATUS_BAD_REQUEST) return;
                     GUri* uri = soup_server_message_get_uri(m);
                     const char* path = uri ? g_uri_get_path(uri) : nullptr;
                     soup_message_headers_replace(soup_server_message_get_response_headers(m), "Connection", "close");
                     if (path && g_str_has_prefix(path, "/api/"))
                       respond_error(m, 404, "Not Found");
                     else
                       respond_error(m, 400, "Bad request");
                   }),
                   front);
}

void Server::on_early(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer front) {
  auto* s = &static_cast<Front*>(front)->server;
  auto* resp = soup_server_message_get_response_headers(msg);
  soup_message_body_truncate(soup_server_message_get_response_body(msg));
  soup_message_headers_remove(resp, "Content-Type");
  if (auto fault = framing_fault(msg)) return answer_now_and_close(msg, fault->first, fault->second);
  if (std::string host = header(msg, "Host");
      !host.empty() && !host_allowed(host, s->opts_.allow_hosts, s->opts_.allow_origins)) {
    // A page of a foreign name that resolves to this machine reads as same-origin otherwise.
    set_early_error(msg, 403, "Host not allowed: " + host);
    return;
  }
  std::string origin = header(msg, "Origin");
  std::string method = soup_server_message_get_method(msg);
  if (!origin.empty()) {
    if (!origin_allowed(origin, s->opts_.allow_origins)) {
      // A page of another site must not be able to upload, delete or listen in, even with
      // requests the browser sends without a preflight.
      set_early_error(msg, 403, "Origin not allowed: " + origin);
      return;
    }
    soup_message_headers_replace(resp, "Access-Control-Allow-Origin", origin.c_str());
    soup_message_headers_append(resp, "Vary", "Origin");
    soup_message_headers_replace(resp, "Access-Control-Expose-Headers", "Content-Disposition, ETag, X-Total-Count");
  }
  if (method == "OPTIONS") return;
  s->router_.begin_body(msg);
}

void Server::on_request(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer front) {
  auto* s = &static_cast<Front*>(front)->server;
  if (const auto* early = early_error(msg)) return respond_error(msg, early->first, early->second);
  if (std::string(soup_server_message_get_method(msg)) == "OPTIONS") {
    auto* resp = soup_server_message_get_response_headers(msg);
    // Whatever the table answers, so a domain's new method passes the preflight too.
    std::string methods = s->router_.methods() + ", OPTIONS";
    if (!header(msg, "Origin").empty()) {
      soup_message_headers_replace(resp, "Access-Control-Allow-Methods", methods.c_str());
      std::string asked = header(msg, "Access-Control-Request-Headers");
      soup_message_headers_replace(resp, "Access-Control-Allow-Headers",
                                   asked.empty() ? "Content-Type" : asked.c_str());
      soup_message_headers_replace(resp, "Access-Control-Max-Age", "600");
    }
    soup_message_headers_replace(resp, "Allow", methods.c_str());
    soup_server_message_set_status(msg, 204, nullptr);
    return;
  }
  s->router_.dispatch(msg);
}

void Server::on_websocket(SoupServer*, SoupServerMessage* msg, const char*, SoupWebsocketConnection* conn,
                          gpointer front) {
  auto* f = static_cast<Front*>(front);
  f->guard.websocket_opened(msg);
  f->server.router_.accept_websocket(msg, conn);
}

}  // namespace qv
