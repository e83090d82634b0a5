// Which browser origins may use the API, and the preflight.
#include <gtest/gtest.h>

#include "fixtures.hh"

namespace {

using qvt::InProcessServer;
using qvt::Response;

// Runs one server with a single configured origin and sends it, for each origin in a table, a
// preflight and a plain GET, whose answers must agree with the table. After the table come a
// request without an Origin and a form upload from a refused one. All requests go to the same
// server and no earlier one uploads anything, so an empty job list at the end shows that the
// refused upload left nothing behind.
TEST(Cors, PreflightAndOrigins) {
  qv::ServerOptions o;
  o.allow_origins = {"https://lan.example.org"};
  InProcessServer s(o);
  struct Case {
    std::string origin;
    bool allowed;
  };
  // Just the lan.example.org entry comes from allow_origins; the other allowed ones pass without
  // being configured, and the loopback ones each use a different port. The last entry begins with
  // the text of a loopback origin, so comparing prefixes instead of whole hosts would wrongly
  // accept it.
  const std::vector<Case> cases = {{"quorvane://localhost", true},      {"http://127.0.0.1:5173", true},
                                   {"http://localhost:4000", true},     {"http://[::1]:8080", true},
                                   {"https://lan.example.org", true},   {"https://evil.example.com", false},
                                   {"http://localhost.evil.com", false}};
  for (const auto& c : cases) {
    Response pre = qvt::request(s.port(), "OPTIONS", "/api/jobs/x",
                                {{"Origin", c.origin},
                                 {"Access-Control-Request-Method", "DELETE"},
                                 {"Access-Control-Request-Headers", "content-type"}});
    Response get = qvt::request(s.port(), "GET", "/api/health", {{"Origin", c.origin}});
    if (c.allowed) {
      EXPECT_EQ(pre.status, 204) << c.origin;
      EXPECT_EQ(pre.header("access-control-allow-origin"), c.origin);
      for (const char* m : {"GET", "POST", "PUT", "DELETE"})
        EXPECT_NE(pre.header("access-control-allow-methods").find(m), std::string::npos) << m;
      EXPECT_NE(pre.header("access-control-allow-headers").find("content-type"), std::string::npos);
      EXPECT_EQ(get.status, 200);
      EXPECT_EQ(get.header("access-control-allow-origin"), c.origin);
    } else {
      EXPECT_FALSE(pre.has_header("access-control-allow-origin")) << c.origin;
      EXPECT_FALSE(get.has_header("access-control-allow-origin")) << c.origin;
      EXPECT_EQ(get.status, 403);
      EXPECT_NE(get.js().value("detail", "").find("Origin not allowed"), std::string::npos);
    }
  }
  // Tools that send no Origin (curl, scripts) are not browsers: no CORS headers, full access.
  Response plain = qvt::request(s.port(), "GET", "/api/health");
  EXPECT_EQ(plain.status, 200);
  EXPECT_FALSE(plain.has_header("access-control-allow-origin"));
  // A refused origin cannot upload either, although such a form post needs no preflight.
  Response up =
      qvt::request(s.port(), "POST", "/api/jobs",
                   {{"Origin", "https://evil.example.com"}, {"Content-Type", "multipart/form-data; boundary=b"}},
                   qvt::multipart_body({{"file", "x", "a.wav"}}, "b"));
  EXPECT_EQ(up.status, 403);
  // The 403 alone would not show that the upload was dropped before a job was made from it.
  EXPECT_EQ(qvt::request(s.port(), "GET", "/api/jobs").body, "[]");
}

}  // namespace
