// The routing table on its own, behind a bare libsoup server: matching, 404/405, HEAD, body
// kinds, query values and error rendering.
#include "http/router.hh"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/api_error.hh"
#include "router_server.hh"
#include "support.hh"

namespace {

using qv::Body;
using qv::Request;
using qv::Response;
using qvt::json;

// Builds a small table of routes, one for each behaviour under test, and drives it through
// RouterServer with a list of requests and expected answers. Handlers echo what the router gave
// them (parameters, query, body) or fail on purpose, so the response body shows how the request
// was matched and parsed. A last test checks tables that are refused while being built, with no
// server involved.
qv::Router test_routes() {
  qv::Router r;
  r.add("GET", "/api/meetings/{meetingId}/attendees/{attendeeId}", [](Request& q, Response& a) {
    a.send_json({{"meeting", q.param("meetingId")}, {"attendee", q.param("attendeeId")}});
  });
  // Added after the parameter route that also matches this path, so its win can't come from the
  // order of adding.
  r.add("GET", "/api/meetings/current/attendees/{attendeeId}", [](Request& q, Response& a) {
    a.send_json({{"current", q.param("attendeeId")}});
  });
  r.add("POST", "/api/meetings", [](Request& q, Response& a) { a.send_json({{"got", q.body}}, 201); });
  // The count comes from the parsed array: [1,2,3] answers 3.
  r.add("POST", "/api/meetings/votes",
        [](Request& q, Response& a) {
          a.send_json({{"count", q.body.size()}});
        },
        {.body = Body::Array});
  r.add("POST", "/api/meetings/raw", [](Request& q, Response& a) { a.send_text(q.raw_body, "text/plain"); },
        {.body = Body::Raw});
  // With Body::None the request body is not parsed: the text "garbage" still gets 200.
  r.add("PUT", "/api/meetings/{meetingId}",
        [](Request& q, Response& a) {
          a.send_json({{"title", q.query("title").value_or("-")}});
        },
        {.body = Body::None});
  r.add("DELETE", "/api/meetings/{meetingId}", [](Request&, Response&) { throw qv::ApiError(409, "Meeting is open"); });
  // An exception other than ApiError becomes a 500 that carries its what() text.
  r.add("GET", "/api/broken", [](Request&, Response&) { throw std::runtime_error("disk on fire"); });
  // Returning without sending anything must give the client a 500, not leave it waiting.
  r.add("GET", "/api/silent", [](Request&, Response&) {});
  return r;
}

TEST(Router, AnswersFromTheTable) {
  qv::Router router = test_routes();
  EXPECT_EQ(router.size(), 9u);
  // Nine routes give four methods, each named once, in the order they were first added.
  EXPECT_EQ(router.methods(), "GET, POST, PUT, DELETE");  // what a CORS preflight may ask for
  // Declared after the router, so it is destroyed first and its thread has ended before the routes
  // go.
  qvt::RouterServer srv(router);
  struct Case {
    std::string what, method, path, body;
    int status;
    std::string expect;  // part of the body
    // Left empty wherever no Allow header is expected; only the 405 cases fill it.
    std::string allow = "";
  };
  // For a 405, Allow lists the methods of the routes matching that path. POST on /api/meetings/m1
  // matches the PUT and DELETE routes; the path with "current" matches two GET routes, yet GET is
  // listed once.
  const std::vector<Case> cases = {
      {"two parameters, decoded", "GET", "/api/meetings/m%201/attendees/a7", "", 200,
       R"({"meeting":"m 1","attendee":"a7"})"},
      {"a literal segment wins", "GET", "/api/meetings/current/attendees/a7", "", 200, R"({"current":"a7"})"},
      {"trailing slash", "GET", "/api/meetings/m1/attendees/a7/", "", 200, R"("attendee":"a7")"},
      {"object body", "POST", "/api/meetings", R"({"title":"Budget"})", 201, R"({"got":{"title":"Budget"}})"},
      {"array where an object is wanted", "POST", "/api/meetings", "[1]", 400, "Expected a JSON object"},
      {"malformed body", "POST", "/api/meetings", "{", 400, "Malformed JSON body"},
      {"no body", "POST", "/api/meetings", "", 400, "Expected a JSON body"},
      {"array body", "POST", "/api/meetings/votes", "[1,2,3]", 200, R"({"count":3})"},
      {"object where an array is wanted", "POST", "/api/meetings/votes", "{}", 400, "Expected a JSON array"},
      {"raw body", "POST", "/api/meetings/raw", "not json", 200, "not json"},
      {"body not read", "PUT", "/api/meetings/m1?title=A+%26+B", "garbage", 200, R"({"title":"A & B"})"},
      {"query with NUL", "PUT", "/api/meetings/m1?title=A%00B", "", 400, "title must be UTF-8 text without NUL"},
      {"query not UTF-8", "PUT", "/api/meetings/m1?title=A%FF", "", 400, "UTF-8"},
      {"ApiError", "DELETE", "/api/meetings/m1", "", 409, R"({"detail":"Meeting is open"})"},
      {"other exception", "GET", "/api/broken", "", 500, "disk on fire"},
      {"handler without an answer", "GET", "/api/silent", "", 500, "no answer"},
      {"unknown path", "GET", "/api/meetings/m1/minutes", "", 404, R"({"detail":"Not Found"})"},
      {"outside the table", "GET", "/index.html", "", 404, "Not Found"},
      {"wrong method", "POST", "/api/meetings/m1", "{}", 405, "Method Not Allowed", "PUT, DELETE"},
      {"wrong method on a literal", "DELETE", "/api/meetings/current/attendees/a7", "", 405, "Method", "GET"},
  };
  // All cases share one server, so those after the 500s also show that it keeps answering. The
  // EXPECTs let the loop go on after a failure, and c.what tells which case it was.
  for (const auto& c : cases) {
    qvt::Response r = qvt::request(srv.port(), c.method, c.path, {{"Content-Type", "application/json"}}, c.body);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    EXPECT_NE(r.body.find(c.expect), std::string::npos) << c.what << ": " << r.body;
    EXPECT_EQ(r.header("allow"), c.allow) << c.what;
  }
  // HEAD answers as GET, without the body.
  qvt::Response head = qvt::request(srv.port(), "HEAD", "/api/meetings/m1/attendees/a7");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  // The length is that of the body a GET would send: {"meeting":"m1","attendee":"a7"} is 32 bytes,
  // though none arrive.
  EXPECT_EQ(head.header("content-length"), std::to_string(json{{"meeting", "m1"}, {"attendee", "a7"}}.dump().size()));
}

TEST(Router, RefusesAmbiguousTables) {
  qv::Router r;
  r.add("GET", "/api/things/{id}", [](Request&, Response&) {});
  // The same method and pattern a second time throws at add, so a clash shows when the table is
  // built, not on a request.
  EXPECT_THROW(r.add("GET", "/api/things/{id}", [](Request&, Response&) {}), std::logic_error);
  // A Body::Stream route given nothing but an ordinary handler is refused in the same way.
  EXPECT_THROW(r.add("POST", "/api/streamed", [](Request&, Response&) {}, {.body = Body::Stream}), std::logic_error);
}

}  // namespace
