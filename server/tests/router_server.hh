// A Router served by a bare libsoup server on an ephemeral loopback port, from a main loop on a
// thread of its own: the HTTP layer tested apart from every domain.
#pragma once

#include <libsoup/soup.h>

#include <stdexcept>
#include <thread>

#include "http/router.hh"

namespace qvt {

// Serves a caller's Router over real HTTP for the length of a test. The constructor sets up and
// listens on the calling thread, then hands the main context to a thread that runs the loop, so
// requests are handled there while the test thread sends them. The Router is held by reference and
// must outlive this object.
class RouterServer {
 public:
  explicit RouterServer(qv::Router& router) : router_(router) {
    ctx_ = g_main_context_new();
    loop_ = g_main_loop_new(ctx_, FALSE);
    // libsoup attaches its listening sockets to the thread-default context, so ctx_ must be pushed
    // before the listen call.
    g_main_context_push_thread_default(ctx_);
    soup_ = soup_server_new(nullptr, nullptr);
    soup_server_add_early_handler(
        soup_, nullptr,
        +[](SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer r) {
          static_cast<qv::Router*>(r)->begin_body(msg);
        },
        &router_, nullptr);
    soup_server_add_handler(
        soup_, nullptr,
        +[](SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer r) {
          static_cast<qv::Router*>(r)->dispatch(msg);
        },
        &router_, nullptr);
    GError* err = nullptr;
    if (!soup_server_listen_local(soup_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &err)) throw std::runtime_error(err->message);
    // Port 0 lets the system choose, so the real port is read back from the listening URI.
    GSList* uris = soup_server_get_uris(soup_);
    port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    g_main_context_pop_thread_default(ctx_);
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(ctx_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(ctx_);
    });
  }
  ~RouterServer() {
    // The quit is queued as a source on ctx_, so it takes effect even if the thread has not
    // entered its loop yet; a direct quit before the run would be lost.
    g_main_context_invoke(
        ctx_,
        +[](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    g_object_unref(soup_);
    g_main_loop_unref(loop_);
    g_main_context_unref(ctx_);
  }
  int port() const { return port_; }

 private:
  qv::Router& router_;
  GMainContext* ctx_;
  GMainLoop* loop_;
  SoupServer* soup_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace qvt
