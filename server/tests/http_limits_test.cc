// The HTTP front under hostile or unlucky clients: slow and idle connections, too many of them,
// foreign Host names, ambiguous framing, oversized request heads.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "fixtures.hh"

namespace {

using qvt::InProcessServer;
using qvt::Response;
using clock_type = std::chrono::steady_clock;

// Limits in milliseconds, kept short so the tests need not wait long, and rising (300, 600, 1000)
// so that a delay can pass one and stay below the next.
qv::ServerOptions short_limits() {
  qv::ServerOptions o;
  o.header_timeout_ms = 300;
  o.idle_timeout_ms = 600;
  o.stall_timeout_ms = 1000;
  return o;
}

// MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that would
// end the test program. The ASSERT leaves this helper alone, not the calling test.
void send_all(int fd, const std::string& bytes) {
  ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// Reads until the server closes; what it sent.
std::string read_to_close(int fd) {
  std::string in;
  char buf[4096];
  // Ends on 0, the orderly close, and on -1, an error, so a reset counts as closed too and keeps
  // what had arrived.
  for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) in.append(buf, static_cast<size_t>(n));
  return in;
}

// Reads one answer of a kept-alive connection: its head and the body its Content-Length names.
std::string read_answer(int fd) {
  std::string in;
  char buf[4096];
  for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) {
    in.append(buf, static_cast<size_t>(n));
    size_t head = in.find("\r\n\r\n"), at = in.find("Content-Length: ");
    // 16 is the length of "Content-Length: " and 4 that of the blank line ending the head; stoul
    // stops at the line end after the digits. Without this test the loop would wait on a
    // connection the server keeps open.
    if (head != std::string::npos && at != std::string::npos && in.size() >= head + 4 + std::stoul(in.substr(at + 16)))
      break;
  }
  return in;
}

TEST(HttpLimits, SlowAndIdleConnectionsAreClosed) {
  InProcessServer s(short_limits());
  struct Case {
    const char* what;
    std::string sent;
  };
  // The first request lacks the blank line that ends its headers, the second sends no byte, and
  // the third is complete and then silent, so it meets the idle limit after its answer.
  for (const Case& c :
       {Case{"headers never finished", "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n"}, Case{"nothing sent", ""},
        Case{"idle after an answer", "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"}}) {
    int fd = qvt::connect_loopback(s.port());
    if (!c.sent.empty()) send_all(fd, c.sent);
    auto start = clock_type::now();
    std::string got = read_to_close(fd);
    close(fd);
    // Ten seconds is far above the limits set, which leaves room for a slow machine.
    EXPECT_LT(clock_type::now() - start, std::chrono::seconds(10)) << c.what;
    EXPECT_EQ(got.find("200 OK") != std::string::npos, c.what == std::string("idle after an answer")) << c.what;
  }
}

TEST(HttpLimits, AnUploadThatKeepsSendingIsNotCutOff) {
  InProcessServer s(short_limits());
  std::string boundary = "slowboundary";
  std::string body = qvt::multipart_body({{"file", std::string(4000, 'a'), "slow.wav"}}, boundary);
  int fd = qvt::connect_loopback(s.port());
  send_all(fd,
           "POST /api/jobs HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: multipart/form-data; "
           "boundary=" +
               boundary + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
  // Well past the header and idle limits in all, but never a pause as long as the stall limit.
  for (size_t at = 0; at < body.size(); at += 400) {
    // The body is a little over 4000 bytes, so it takes at least eleven pieces and 2.2 seconds,
    // against limits of 0.3 and 0.6; one pause is 0.2, below the stall limit of 1.
    send_all(fd, body.substr(at, 400));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  std::string got = read_to_close(fd);
  close(fd);
  EXPECT_EQ(got.rfind("HTTP/1.1 200", 0), 0u) << got;
}

TEST(HttpLimits, EachClientAddressHoldsOnlySoManyConnections) {
  qv::ServerOptions o;
  o.max_connections_per_client = 3;
  InProcessServer s(o);
  std::vector<int> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(qvt::connect_loopback(s.port()));
    // Answered, so surely taken in (by whichever loop) before the one too many.
    send_all(held.back(), "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(read_answer(held.back()).rfind("HTTP/1.1 200", 0), 0u);
  }
  // One more is closed without an answer, whatever it asks.
  int extra = qvt::connect_loopback(s.port());
  send_all(extra, "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(read_to_close(extra), "");
  close(extra);
  close(held.back());
  held.pop_back();
  // The server learns of the close a little later, so the request is repeated until there is room:
  // two held and this one make three.
  EXPECT_TRUE(qvt::wait_until([&] { return qvt::request(s.port(), "GET", "/api/health").status == 200; }));
  for (int fd : held) close(fd);
}

TEST(HttpLimits, OnlyThisServersHostNamesAreAnswered) {
  qv::ServerOptions o;
  // Two sources of names: the hosts listed here and the host part of the listed origins, so
  // app.example.org is answered although it is not among the hosts.
  o.allow_hosts = {"transcripts.example.org"};
  o.allow_origins = {"https://app.example.org"};
  InProcessServer s(o);
  std::string port = std::to_string(s.port());
  struct Case {
    std::string host;
    int status;
  };
  // A port may follow or be missing, and case does not matter. Names that merely begin with an
  // accepted one or with a loopback address are refused.
  for (const Case& c : {Case{"127.0.0.1:" + port, 200}, Case{"localhost:" + port, 200}, Case{"[::1]:" + port, 200},
                        Case{"10.0.0.7", 200}, Case{"LOCALHOST", 200}, Case{"transcripts.example.org:" + port, 200},
                        Case{"app.example.org", 200}, Case{"attacker.example:" + port, 403},
                        Case{"localhost.attacker.example", 403}, Case{"127.0.0.1.nip.io", 403}}) {
    Response r =
        qvt::raw_request(s.port(), "GET /api/jobs HTTP/1.1\r\nHost: " + c.host + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(r.status, c.status) << c.host;
    if (c.status == 403) EXPECT_EQ(r.js().value("detail", ""), "Host not allowed: " + c.host);
  }
}

TEST(HttpLimits, AmbiguousFramingAndOversizedHeadsAreRefused) {
  InProcessServer s;
  struct Case {
    const char* what;
    std::string request;
    int status;
  };
  std::string host = "Host: 127.0.0.1\r\n";
  // A complete second request placed after the first. A server that picked one of two conflicting
  // lengths could take these bytes for a request of their own and answer twice.
  std::string smuggled = "GET /api/jobs HTTP/1.1\r\n" + host + "\r\n";
  for (const Case& c : {
           Case{"two Content-Lengths",
                "POST /api/speakers/profiles HTTP/1.1\r\n" + host +
                    "Content-Type: application/json\r\nContent-Length: 2\r\nContent-Length: 40\r\n\r\n{}" + smuggled,
                400},
           Case{"Content-Length with Transfer-Encoding",
                "POST /api/jobs HTTP/1.1\r\n" + host +
                    "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + smuggled,
                400},
           Case{"a long URL", "GET /api/jobs?" + std::string(20000, 'q') + " HTTP/1.1\r\n" + host + "\r\n", 414},
           Case{"a large header block",
                "GET /api/jobs HTTP/1.1\r\n" + host + "X-Big: " + std::string(40000, 'h') + "\r\n\r\n", 431},
       }) {
    int fd = qvt::connect_loopback(s.port());
    send_all(fd, c.request);
    std::string got = read_to_close(fd);  // the server closes after its one answer
    close(fd);
    EXPECT_EQ(got.rfind("HTTP/1.1 " + std::to_string(c.status), 0), 0u) << c.what << ": " << got;
    // Searching from position 1 steps over the status line of the first answer.
    EXPECT_EQ(got.find("HTTP/1.1", 1), std::string::npos) << c.what << ": a second answer: " << got;
  }
}

}  // namespace
