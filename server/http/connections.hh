// Limits on connections, so that slow, idle or numerous clients cannot use up the server's
// file descriptors: a request's headers must arrive in time, a keep-alive connection left idle
// is closed, so is one that stalls mid-transfer, and each client address may hold only so
// many connections. libsoup has no such limits of its own, and does not notice every client
// that hangs up between requests.
#pragma once

#include <libsoup/soup.h>

#include <map>
#include <memory>
#include <string>

#include "core/options.hh"

namespace qv {

class ConnectionGuard {
 public:
  explicit ConnectionGuard(const ServerOptions& opts);
  ~ConnectionGuard();

  // Starts the periodic check on the calling thread's default main context.
  void start();
  void stop();
  // From libsoup's request-started: a connection was accepted, or its next request began.
  void request_started(SoupServerMessage* msg);
  // A connection that became a WebSocket may stay quiet for as long as it likes.
  void websocket_opened(SoupServerMessage* msg);

  struct Conn {
    std::string client;
    gint64 deadline = 0;  // monotonic µs; 0: none
    bool counted = true;
    GSource* watch = nullptr;              // between requests: notices the client hanging up
    SoupServerMessage* request = nullptr;  // the one being read or answered, until it finishes
  };
  struct State {
    int header_timeout_ms, idle_timeout_ms, stall_timeout_ms, max_per_client;
    std::map<GSocket*, Conn> conns;
    std::map<std::string, int> per_client;
    void uncount(Conn& c);
    void cut_off(GSocket* sock, Conn& c);
    void watch_for_hangup(GSocket* sock, Conn& c);
    static void unwatch(Conn& c);
  };

 private:
  void sweep();
  // Shared with the sockets, which may outlive the guard.
  std::shared_ptr<State> state_;
  guint timer_ = 0;
};

}  // namespace qv
