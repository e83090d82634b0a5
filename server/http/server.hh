// The HTTP/WebSocket front: libsoup's lifecycle, CORS, connection limits, and answering from a
// routing table that the caller filled.
//
// A burst of connections is more than one loop can take in and answer quickly (libsoup's work
// per connection is several times a plain server's), so several loops listen on the same port,
// each with a socket of its own (SO_REUSEPORT), and the kernel spreads the connections over
// them. The first loop is the caller's; the others run on threads of their own. Each answers
// every route: handlers run on the pools and their answers go back to the loop of the message.
#pragma once

#include <libsoup/soup.h>

#include <memory>
#include <string>
#include <vector>

#include "core/options.hh"
#include "http/connections.hh"
#include "http/router.hh"

namespace qv {

class Server {
 public:
  Server(ServerOptions opts, const Router& router);
  ~Server();

  // Binds and listens: the first loop on the calling thread's default main context, the others
  // on their threads. Throws std::runtime_error with a reason.
  void start();
  // Ends the loops on their own threads, dropping what they still hold; before the routes'
  // domains stop, which those loops would otherwise go on calling.
  void stop_other_loops();
  void stop();
  int port() const { return port_; }
  std::string url() const;
  size_t loops() const { return fronts_.size(); }

 private:
  struct Front;
  void listen(Front& f, bool share_port);
  static void close(Front& f);
  static void on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer front);
  static void on_request_started(SoupServer*, SoupServerMessage* msg, gpointer front);
  static void on_early(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer front);
  static void on_websocket(SoupServer*, SoupServerMessage* msg, const char* path, SoupWebsocketConnection* conn,
                           gpointer front);

  ServerOptions opts_;
  const Router& router_;
  std::vector<std::unique_ptr<Front>> fronts_;
  int port_ = 0;
};

}  // namespace qv
