// The HTTP front on several loops sharing one port: connections spread over them, each loop
// answers every route, and what belongs to the server as a whole (the per-client limit, job
// progress, the port itself) holds across them.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "fixtures.hh"
#include "http/server.hh"

namespace {

using qvt::InProcessServer;

TEST(HttpLoops, ConnectionsSpreadOverTheLoopsAndEachAnswersThem) {
  qv::WorkPool quick({.threads = 2, .name = "test-quick"}), heavy({.threads = 1, .name = "test-heavy"});
  qv::Router router(quick, heavy);
  std::mutex mu;
  std::set<std::thread::id> loops;
  router.add("GET", "/api/where",
             [&](qv::Request&, qv::Response& res) {
               std::lock_guard l(mu);
               loops.insert(std::this_thread::get_id());
               res.send_json({{"ok", true}});
             },
             {.work = qv::Work::Loop});
  // Answered on a pool and sent back from the loop the request came in on.
  router.add("GET", "/api/pooled", [](qv::Request&, qv::Response& res) { res.send_json({{"pooled", true}}); });

  qv::ServerOptions o;
  o.port = 0;
  o.http_loops = 4;
  GMainContext* ctx = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(ctx, FALSE);
  g_main_context_push_thread_default(ctx);
  qv::Server server(o, router);
  server.start();
  g_main_context_pop_thread_default(ctx);
  ASSERT_EQ(server.loops(), 4u);
  std::thread first([&] {
    g_main_context_push_thread_default(ctx);
    g_main_loop_run(loop);
    g_main_context_pop_thread_default(ctx);
  });

  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(qvt::request(server.port(), "GET", "/api/where").status, 200);
    EXPECT_EQ(qvt::request(server.port(), "GET", "/api/pooled").js().value("pooled", false), true);
  }
  {
    std::lock_guard l(mu);
    EXPECT_GT(loops.size(), 1u);  // the kernel spreads connections by address; 40 never all on one
  }

  g_main_context_invoke(
      ctx,
      [](gpointer l) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(l));
        return G_SOURCE_REMOVE;
      },
      loop);
  first.join();
  quick.stop();
  heavy.stop();
  g_main_context_push_thread_default(ctx);
  server.stop();
  while (g_main_context_iteration(ctx, FALSE)) {
  }
  g_main_context_pop_thread_default(ctx);
  g_main_loop_unref(loop);
  g_main_context_unref(ctx);
}

// Subscribers land on whichever loop accepted them; each is sent every message and closed at
// the end by its own loop.
TEST(HttpLoops, ProgressReachesSubscribersOnEveryLoop) {
  qv::ServerOptions o;
  o.http_loops = 4;
  InProcessServer s(o);
  std::string id = qvt::submit_gated(s);
  const std::string path = "/api/jobs/" + id + "/progress";
  std::vector<std::future<qvt::WsResult>> subs;
  for (int i = 0; i < 8; ++i)
    subs.push_back(std::async(std::launch::async, [&] { return qvt::ws_collect(s.port(), path); }));
  ASSERT_TRUE(qvt::wait_until([&] { return qvt::subscribers(s, id) == 8; }));
  s.pipeline().release();
  std::vector<qvt::WsResult> got;
  for (auto& f : subs) got.push_back(f.get());
  for (const auto& r : got) {
    ASSERT_GE(r.messages.size(), 3u);
    EXPECT_EQ(r.messages.back()["progress"], 1.0);
    EXPECT_TRUE(r.closed_by_server);
    EXPECT_EQ(r.messages, got.front().messages);
  }
  EXPECT_EQ(qvt::subscribers(s, id), 0u);
  // Joining after the end, on any loop: the final message at once, then the close.
  for (int i = 0; i < 4; ++i) {
    auto late = qvt::ws_collect(s.port(), path);
    ASSERT_EQ(late.messages.size(), 1u);
    EXPECT_EQ(late.messages[0]["progress"], 1.0);
    EXPECT_TRUE(late.closed_by_server);
  }
}

TEST(HttpLoops, AConnectionIsForgottenAsSoonAsItCloses) {
  // One client asking over and over, a connection each time: never more than one open at once.
  qv::ServerOptions o;
  o.http_loops = 3;
  o.max_connections_per_client = 2;
  InProcessServer s(o);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(qvt::request(s.port(), "GET", "/api/health").status, 200) << i;
}

TEST(HttpLoops, APortAlreadyServedIsRefused) {
  std::string dir = qvt::make_temp_dir();
  qvt::ServerProcess first(dir + "/a");
  std::string listen = "127.0.0.1:" + std::to_string(first.port());
  EXPECT_THROW(qvt::ServerProcess(dir + "/b", {"--listen", listen}), std::runtime_error);
  EXPECT_EQ(qvt::request(first.port(), "GET", "/api/health").status, 200);
  first.stop();
  qvt::remove_dir(dir);
}

}  // namespace
