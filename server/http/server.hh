// The HTTP/WebSocket front: libsoup's lifecycle, CORS, and the routing table.
#pragma once

#include <libsoup/soup.h>

#include <memory>
#include <string>

#include "app/services.hh"
#include "core/options.hh"
#include "http/connections.hh"
#include "http/router.hh"
#include "pipeline/pipeline.hh"

namespace qv {

class Server {
 public:
  // The pipeline is built by the caller (tests pass their own).
  Server(ServerOptions opts, std::unique_ptr<Pipeline> pipeline);
  ~Server();

  // Opens the data directory, registers the domains, binds and starts the workers, all on the
  // calling thread's default main context. Throws std::runtime_error with a reason.
  void start();
  void stop();
  int port() const { return port_; }
  std::string url() const;

  Services& services() { return *services_; }
  const Router& router() const { return router_; }

 private:
  static void on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self);
  static void on_request_started(SoupServer*, SoupServerMessage* msg, gpointer self);
  static void on_early(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self);
  static void on_websocket(SoupServer*, SoupServerMessage* msg, const char* path, SoupWebsocketConnection* conn,
                           gpointer self);
  void listen();

  ServerOptions opts_;
  std::unique_ptr<Pipeline> pipeline_;  // until start() hands it to the services
  std::unique_ptr<Services> services_;
  Router router_;
  ConnectionGuard guard_;
  SoupServer* soup_ = nullptr;
  int port_ = 0;
};

}  // namespace qv
