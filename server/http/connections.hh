// Limits on connections, so that slow, idle or numerous clients cannot use up the server's
// file descriptors: a request's headers must arrive in time, a keep-alive connection left idle
// is closed, so is one that stalls mid-transfer, and each client address may hold only so
// many connections. libsoup has no such limits of its own, and does not notice every client
// that hangs up between requests.
#pragma once

#include <libsoup/soup.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/options.hh"

namespace qv {

class ConnectionGuard {
 public:
  // Connections per client address, counted together by the guards of every loop that accepts.
  struct Clients {
    std::mutex mu;
    std::map<std::string, int> count;
  };
  ConnectionGuard(const ServerOptions& opts, std::shared_ptr<Clients> clients);
  ~ConnectionGuard();

  // Starts the periodic check on the calling thread's default main context.
  void start();
  void stop();
  // From libsoup's request-started: a connection was accepted, or its next request began.
  void request_started(SoupServerMessage* msg);
  // From the message's got-headers (the caller's handler, to keep to one per request).
  void got_headers(SoupServerMessage* msg);
  // A connection that became a WebSocket may stay quiet for as long as it likes.
  void websocket_opened(SoupServerMessage* msg);

  struct Conn {
    std::string client;
    gint64 deadline = 0;  // monotonic µs; 0: none
    bool counted = true;
    bool awaiting = true;                  // no request's headers in yet: before the first, between two
    GSource* watch = nullptr;              // while awaiting a while: notices the client hanging up
    SoupServerMessage* request = nullptr;  // the one being read or answered, until it finishes
  };
  struct State {
    int header_timeout_ms, idle_timeout_ms, stall_timeout_ms, max_per_client;
    std::map<GSocket*, Conn> conns;
    std::shared_ptr<Clients> clients;
    // Counts the connection in; false when its client already holds as many as it may.
    bool count_in(const std::string& client);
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
