#include "http/connections.hh"

#include <sys/socket.h>

#include <algorithm>
#include <vector>

#include "http/util.hh"

namespace qv {
namespace {

const char* kConnKey = "qv-connection";

// An answer this small goes out in one write: no need to follow its progress.
constexpr goffset kQuickBody = 64 * 1024;

using State = ConnectionGuard::State;

// Forgets a connection once libsoup lets go of its socket.
struct Forget {
  std::shared_ptr<State> state;
  GSocket* sock;
};

ConnectionGuard::Conn* find(State& st, SoupServerMessage* msg) {
  GSocket* sock = soup_server_message_get_socket(msg);
  auto it = sock ? st.conns.find(sock) : st.conns.end();
  return it == st.conns.end() ? nullptr : &it->second;
}

void extend(State& st, SoupServerMessage* msg, int ms) {
  if (auto* c = find(st, msg); c && c->deadline) c->deadline = g_get_monotonic_time() + gint64(ms) * 1000;
}

}  // namespace

bool State::count_in(const std::string& client) {
  std::lock_guard l(clients->mu);
  return ++clients->count[client] <= max_per_client;
}

void State::uncount(Conn& c) {
  if (!c.counted) return;
  c.counted = false;
  std::lock_guard l(clients->mu);
  auto it = clients->count.find(c.client);
  if (it != clients->count.end() && --it->second <= 0) clients->count.erase(it);
}

void State::cut_off(GSocket* sock, Conn& c) {
  // Closed here rather than only shut: libsoup may not be reading the connection at all.
  // Its entry may go while the socket closes.
  unwatch(c);
  c.deadline = 0;
  uncount(c);
  g_socket_shutdown(sock, TRUE, TRUE, nullptr);
  g_socket_close(sock, nullptr);
}

void State::unwatch(Conn& c) {
  if (!c.watch) return;
  g_source_destroy(c.watch);
  g_source_unref(c.watch);
  c.watch = nullptr;
}

void State::watch_for_hangup(GSocket* sock, Conn& c) {
  // libsoup misses a client that hangs up before sending a request (on a new connection, or
  // on a kept-alive one after an answer) and keeps the socket open for good; such a connection
  // is closed as soon as its end arrives.
  if (c.watch || g_socket_is_closed(sock)) return;
  c.watch = g_socket_create_source(sock, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), nullptr);
  g_source_set_callback(c.watch, G_SOURCE_FUNC(+[](GSocket* s, GIOCondition, gpointer p) -> gboolean {
                          auto* st = static_cast<State*>(p);
                          auto it = st->conns.find(s);
                          if (it == st->conns.end()) return G_SOURCE_REMOVE;
                          char byte;
                          ssize_t n = recv(g_socket_get_fd(s), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
                          if (n <= 0)
                            st->cut_off(s, it->second);
                          else
                            unwatch(it->second);  // the next request: libsoup reads it
                          return G_SOURCE_CONTINUE;
                        }),
                        this, nullptr);
  g_source_attach(c.watch, g_main_context_get_thread_default());
}

ConnectionGuard::ConnectionGuard(const ServerOptions& o, std::shared_ptr<Clients> clients)
    : state_(std::make_shared<State>(State{o.header_timeout_ms,
                                           o.idle_timeout_ms,
                                           o.stall_timeout_ms,
                                           o.max_connections_per_client,
                                           {},
                                           std::move(clients)})) {}

ConnectionGuard::~ConnectionGuard() { stop(); }

void ConnectionGuard::start() {
  int shortest = std::min({state_->header_timeout_ms, state_->idle_timeout_ms, state_->stall_timeout_ms});
  GSource* t = g_timeout_source_new(static_cast<guint>(std::clamp(shortest / 4, 20, 1000)));
  g_source_set_callback(
      t,
      [](gpointer self) -> gboolean {
        static_cast<ConnectionGuard*>(self)->sweep();
        return G_SOURCE_CONTINUE;
      },
      this, nullptr);
  timer_ = g_source_attach(t, g_main_context_get_thread_default());
  g_source_unref(t);
}

void ConnectionGuard::stop() {
  if (!timer_) return;
  if (GSource* t = g_main_context_find_source_by_id(g_main_context_get_thread_default(), timer_)) g_source_destroy(t);
  timer_ = 0;
}

void ConnectionGuard::sweep() {
  gint64 now = g_get_monotonic_time();
  std::vector<GSocket*> late;
  for (auto& [sock, c] : state_->conns) {
    // Watched only once it has waited a sweep: most requests come at once, and a watch made and
    // dropped for each of them was a good part of the loop's work in a burst of connections.
    if (c.awaiting && c.deadline) state_->watch_for_hangup(sock, c);
    if (!c.deadline || now <= c.deadline) continue;
    if (c.request && is_working(c.request))  // the server is the slow one
      c.deadline = now + gint64(state_->stall_timeout_ms) * 1000;
    else
      late.push_back(sock);
  }
  // Apart from the walk: a socket closed may take its entry with it.
  for (GSocket* sock : late)
    if (auto it = state_->conns.find(sock); it != state_->conns.end()) state_->cut_off(sock, it->second);
}

void ConnectionGuard::request_started(SoupServerMessage* msg) {
  GSocket* sock = soup_server_message_get_socket(msg);
  if (!sock) return;
  State& st = *state_;
  auto it = st.conns.find(sock);
  if (it == st.conns.end()) {
    const char* host = soup_server_message_get_remote_host(msg);
    it = st.conns.emplace(sock, Conn{host ? host : ""}).first;
    g_object_set_data_full(G_OBJECT(sock), kConnKey, new Forget{state_, sock}, [](gpointer p) {
      auto* f = static_cast<Forget*>(p);
      if (auto c = f->state->conns.find(f->sock); c != f->state->conns.end()) {
        State::unwatch(c->second);
        f->state->uncount(c->second);
        f->state->conns.erase(c);
      }
      delete f;
    });
    if (!st.count_in(it->second.client)) return st.cut_off(sock, it->second);
    it->second.deadline = g_get_monotonic_time() + gint64(st.header_timeout_ms) * 1000;
  } else {
    State::unwatch(it->second);
    it->second.deadline = g_get_monotonic_time() + gint64(st.header_timeout_ms) * 1000;
  }
  it->second.request = msg;
  it->second.awaiting = true;

  // Forgotten as soon as it closes: libsoup may keep its socket object long after (no sweep
  // would then be quick enough for a client that opens connection after connection).
  g_signal_connect_data(
      msg, "disconnected", G_CALLBACK(+[](SoupServerMessage*, gpointer p) {
        auto* f = static_cast<Forget*>(p);
        if (auto c = f->state->conns.find(f->sock); c != f->state->conns.end()) {
          State::unwatch(c->second);
          f->state->uncount(c->second);
          f->state->conns.erase(c);
        }
      }),
      new Forget{state_, sock}, [](gpointer p, GClosure*) { delete static_cast<Forget*>(p); },
      static_cast<GConnectFlags>(0));

  // Once the headers are in, the connection may take its time as long as bytes keep moving;
  // after the answer it may stay open, idle, for a while. Each handler is work for every
  // request (and GLib's signals share one lock across the loops), so the ones that follow a
  // body in or out are only added for a body that can take a while.
  g_signal_connect(msg, "wrote-headers", G_CALLBACK(+[](SoupServerMessage* m, gpointer p) {
                     auto* st = static_cast<State*>(p);
                     extend(*st, m, st->stall_timeout_ms);
                     auto* h = soup_server_message_get_response_headers(m);
                     if (soup_message_headers_get_encoding(h) == SOUP_ENCODING_CONTENT_LENGTH &&
                         soup_message_headers_get_content_length(h) <= kQuickBody)
                       return;
                     g_signal_connect(m, "wrote-body-data", G_CALLBACK(+[](SoupServerMessage* m, guint, gpointer p) {
                                        extend(*static_cast<State*>(p), m, static_cast<State*>(p)->stall_timeout_ms);
                                      }),
                                      p);
                   }),
                   &st);
  g_signal_connect(msg, "finished", G_CALLBACK(+[](SoupServerMessage* m, gpointer p) {
                     auto* st = static_cast<State*>(p);
                     extend(*st, m, st->idle_timeout_ms);
                     auto* c = find(*st, m);
                     if (c && c->request == m) c->request = nullptr;
                     if (c) c->awaiting = true;
                   }),
                   &st);
}

void ConnectionGuard::got_headers(SoupServerMessage* msg) {
  State& st = *state_;
  if (auto* c = find(st, msg)) {
    c->awaiting = false;
    State::unwatch(*c);
  }
  extend(st, msg, st.stall_timeout_ms);
  auto* h = soup_server_message_get_request_headers(msg);
  if (auto e = soup_message_headers_get_encoding(h);
      e == SOUP_ENCODING_NONE || (e == SOUP_ENCODING_CONTENT_LENGTH && soup_message_headers_get_content_length(h) == 0))
    return;
  g_signal_connect(msg, "got-chunk", G_CALLBACK(+[](SoupServerMessage* m, GBytes*, gpointer p) {
                     extend(*static_cast<State*>(p), m, static_cast<State*>(p)->stall_timeout_ms);
                   }),
                   &st);
}

void ConnectionGuard::websocket_opened(SoupServerMessage* msg) {
  if (auto* c = find(*state_, msg)) c->deadline = 0;
}

}  // namespace qv
