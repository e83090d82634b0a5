// /api/jobs/{id}/progress: the WebSocket channel of a job.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include "fixtures.hh"

namespace {

using qvt::InProcessServer;

TEST(Progress, MessagesInOrderEndingAtOneThenClose) {
  InProcessServer s;
  // The gated job stands still until release(), which gives the socket time to join while the job
  // is running.
  std::string id = qvt::submit_gated(s);
  // ws_collect returns only once the channel has ended, so it runs on its own thread while this
  // one releases the job.
  auto ws = std::async(std::launch::async, [&] { return qvt::ws_collect(s.port(), "/api/jobs/" + id + "/progress"); });
  // Releasing before the subscription is registered could let the job finish first. The socket
  // would then get just the final message, and the count of 3 below would fail.
  ASSERT_TRUE(qvt::wait_until([&] { return qvt::subscribers(s, id) == 1; }));
  s.pipeline().release();
  auto res = ws.get();
  ASSERT_TRUE(res.connected);
  ASSERT_GE(res.messages.size(), 3u);
  EXPECT_EQ(res.messages.front()["message"], "Transcribing");  // the state on joining
  // Starting below 0 lets the first message carry a progress of 0. Equal values in a row are
  // accepted; only a step backwards fails.
  double last = -1;
  for (const auto& m : res.messages) {
    ASSERT_TRUE(m.contains("progress") && m.contains("message")) << m.dump();
    EXPECT_GE(m["progress"].get<double>(), last) << m.dump();
    last = m["progress"].get<double>();
  }
  EXPECT_EQ(res.messages.back()["progress"], 1.0);
  EXPECT_TRUE(res.closed_by_server);

  // Joining after the end: the final message at once, then the close.
  auto late = qvt::ws_collect(s.port(), "/api/jobs/" + id + "/progress");
  ASSERT_EQ(late.messages.size(), 1u);
  EXPECT_EQ(late.messages[0]["progress"], 1.0);
  EXPECT_TRUE(late.closed_by_server);

  auto unknown = qvt::ws_collect(s.port(), "/api/jobs/nope/progress");
  EXPECT_FALSE(unknown.connected);
  EXPECT_EQ(unknown.handshake_status, 404);
  // The job exists, so the 403 is owed to the foreign site named in the last argument, in contrast
  // to the 404 for an unknown job above.
  auto refused =
      qvt::ws_collect(s.port(), "/api/jobs/" + id + "/progress", std::chrono::seconds(10), "https://evil.example.com");
  EXPECT_FALSE(refused.connected);
  EXPECT_EQ(refused.handshake_status, 403);
}

// Several pages may watch one job; one that goes away, politely or by dropping the connection,
// changes nothing for the others.
TEST(Progress, SeveralSubscribersAndOnesThatLeave) {
  InProcessServer s;
  std::string id = qvt::submit_gated(s);
  const std::string path = "/api/jobs/" + id + "/progress";
  auto a = std::async(std::launch::async, [&] { return qvt::ws_collect(s.port(), path); });
  auto b = std::async(std::launch::async, [&] { return qvt::ws_collect(s.port(), path); });
  // Both lasting subscribers must be in before the others come and go, otherwise the count of 2
  // further down would prove nothing.
  ASSERT_TRUE(qvt::wait_until([&] { return qvt::subscribers(s, id) == 2; }));
  // The last argument ends this client after one message, while the job is still held at its gate.
  auto leaver = qvt::ws_collect(s.port(), path, std::chrono::seconds(30), "", 1);
  EXPECT_EQ(leaver.messages.size(), 1u);
  // A handshake whose client vanishes at once, without a close frame.
  {
    int fd = qvt::connect_loopback(s.port());
    std::string hs = "GET " + path +
                     " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    // MSG_NOSIGNAL turns a write to a closed connection into an error return, where a SIGPIPE
    // would kill the whole test program.
    ASSERT_EQ(send(fd, hs.data(), hs.size(), MSG_NOSIGNAL), static_cast<ssize_t>(hs.size()));
    char buf[512];
    // Waiting for the reply before closing makes sure that the server has handled the handshake
    // and is not just losing an unread request.
    ASSERT_GT(recv(fd, buf, sizeof buf, 0), 0);  // the 101 and the opening message
    close(fd);
  }
  // The count falls back to 2 only when both departures have been noticed, including the one
  // without a close frame.
  EXPECT_TRUE(qvt::wait_until([&] { return qvt::subscribers(s, id) == 2; }));
  s.pipeline().release();
  auto ra = a.get(), rb = b.get();
  for (const auto* r : {&ra, &rb}) {
    ASSERT_GE(r->messages.size(), 3u);
    EXPECT_EQ(r->messages.back()["progress"], 1.0);
    EXPECT_TRUE(r->closed_by_server);
  }
  // Both joined while the job was held at the same state, so they must have received exactly the
  // same messages in the same order.
  EXPECT_EQ(ra.messages, rb.messages);
  EXPECT_TRUE(qvt::wait_status(s, id, "complete"));
  EXPECT_EQ(qvt::subscribers(s, id), 0u);
  EXPECT_EQ(qvt::request(s.port(), "GET", "/api/health").status, 200);
}

}  // namespace
