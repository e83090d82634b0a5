#include "http/server.hh"

#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "http/cors.hh"
#include "http/util.hh"

namespace qv {

Server::Server(ServerOptions opts, const Router& router) : opts_(std::move(opts)), router_(router), guard_(opts_) {}

Server::~Server() { stop(); }

void Server::stop() {
  guard_.stop();
  if (soup_) {
    soup_server_disconnect(soup_);
    g_object_unref(soup_);
    soup_ = nullptr;
  }
}

std::string Server::url() const {
  std::string host = opts_.host;
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  return "http://" + host + ":" + std::to_string(port_);
}

void Server::start() {
  // Raw paths: the router decodes each segment once itself. Decoded by libsoup first, "%2541"
  // would arrive as "%41" and be decoded again into "A", and a name holding "%" not at all.
  soup_ = soup_server_new("server-header", "quorvane-server/1.0 ", "raw-paths", TRUE, nullptr);
  // libsoup refuses some request lines itself (an encoded slash or NUL in the path) with a
  // bare 400; give those the same JSON error shape as every other refusal.
  g_signal_connect(soup_, "request-started", G_CALLBACK(on_request_started), this);
  soup_server_add_early_handler(soup_, nullptr, on_early, this, nullptr);
  soup_server_add_handler(soup_, nullptr, on_request, this, nullptr);
  soup_server_add_websocket_handler(soup_, nullptr, nullptr, nullptr, on_websocket, this, nullptr);

  std::string host = opts_.host;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  GInetAddress* addr = host == "localhost" ? g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4)
                                           : g_inet_address_new_from_string(host.c_str());
  if (!addr) throw std::runtime_error("cannot listen on " + opts_.host + ": not an IP address");
  GSocketAddress* sa = g_inet_socket_address_new(addr, static_cast<guint16>(opts_.port));
  g_object_unref(addr);
  GError* err = nullptr;
  // Bursts of connections wait in the kernel's queue rather than being dropped and retried
  // seconds later (libsoup's own listen allows 10); the kernel caps it at net.core.somaxconn.
  GSocket* sock = g_socket_new(g_socket_address_get_family(sa), G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &err);
  if (sock) g_socket_set_listen_backlog(sock, 65535);
  gboolean ok = sock && g_socket_bind(sock, sa, TRUE, &err) && g_socket_listen(sock, &err) &&
                soup_server_listen_socket(soup_, sock, static_cast<SoupServerListenOptions>(0), &err);
  if (sock) g_object_unref(sock);
  g_object_unref(sa);
  if (!ok) {
    std::string why = err ? err->message : "unknown error";
    g_clear_error(&err);
    throw std::runtime_error("cannot listen on " + opts_.host + ":" + std::to_string(opts_.port) + ": " + why);
  }
  guard_.start();
  GSList* uris = soup_server_get_uris(soup_);
  if (uris) port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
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

void Server::on_request_started(SoupServer*, SoupServerMessage* msg, gpointer self) {
  static_cast<Server*>(self)->guard_.request_started(msg);
  // libsoup refuses some requests itself with a bare 400 before any handler runs. A malformed
  // request line or escape gets this body; the early handler clears it for every request that
  // gets further.
  set_body(msg, "application/json", "{\"detail\":\"Bad request\"}");
  // A path with an encoded slash or NUL names nothing here: 404 in the usual JSON shape.
  g_signal_connect(msg, "got-headers", G_CALLBACK(+[](SoupServerMessage* m, gpointer) {
                     if (soup_server_message_get_status(m) != SOUP_STATUS_BAD_REQUEST) return;
                     GUri* uri = soup_server_message_get_uri(m);
                     const char* path = uri ? g_uri_get_path(uri) : nullptr;
                     soup_message_headers_replace(soup_server_message_get_response_headers(m), "Connection", "close");
                     if (path && g_str_has_prefix(path, "/api/"))
                       respond_error(m, 404, "Not Found");
                     else
                       respond_error(m, 400, "Bad request");
                   }),
                   nullptr);
}

void Server::on_early(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer self) {
  auto* s = static_cast<Server*>(self);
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

void Server::on_request(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer self) {
  auto* s = static_cast<Server*>(self);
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
                          gpointer self) {
  auto* s = static_cast<Server*>(self);
  s->guard_.websocket_opened(msg);
  s->router_.accept_websocket(msg, conn);
}

}  // namespace qv
