// The HTTP/WebSocket front: libsoup's lifecycle, CORS, connection limits, and answering from a
// routing table that the caller filled.
#pragma once

#include <libsoup/soup.h>

#include <string>

#include "core/options.hh"
#include "http/connections.hh"
#include "http/router.hh"

namespace qv {

class Server {
 public:
  Server(ServerOptions opts, const Router& router);
  ~Server();

  // Binds and listens on the calling thread's default main context. Throws std::runtime_error
  // with a reason.
  void start();
  void stop();
  int port() const { return port_; }
  std::string url() const;

 private:
  static void on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self);
  static void on_request_started(SoupServer*, SoupServerMessage* msg, gpointer self);
  static void on_early(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self);
  static void on_websocket(SoupServer*, SoupServerMessage* msg, const char* path, SoupWebsocketConnection* conn,
                           gpointer self);

  ServerOptions opts_;
  const Router& router_;
  ConnectionGuard guard_;
  SoupServer* soup_ = nullptr;
  int port_ = 0;
};

}  // namespace qv
