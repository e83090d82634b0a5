// /api/meetings: meetings, attendees and roll call, agenda, motions and votes.
#include <charconv>

#include "core/api_error.hh"
#include "http/router.hh"
#include "meetings/meetings.hh"
#include "meetings/meetings_service.hh"

namespace qv {

// Binds the paths under /api/meetings to the methods of the service. A handler takes the path
// parameters and the body from the request, calls one method and sends the JSON it returns;
// removals answer with an empty object. Bodies and identifiers are checked in the service, and its
// ApiError passes through the handlers uncaught. The list route does more: it parses the query
// into a ListQuery and sends ready text with a tag.
void MeetingsDomain::register_routes(Router& r) {
  // Capturing m by reference captures the service itself, not this local name, so the handlers go
  // on working after this function returns. The service must therefore live as long as the routes
  // do.
  auto& m = *service_;
  // For publish and unpublish, whose handlers read nothing but the path.
  const RouteOptions no_body{.body = Body::None};

  // Rendered once per change of any meeting and sent from that copy, by pages when asked; a
  // client that names the copy it has gets a 304 without a body.
  r.add("GET", "/api/meetings", [&m](Request& q, Response& a) {
    // An empty parameter counts as not given, so "?status=" filters nothing and "?limit=" sets no
    // limit.
    auto given = [&q](const char* name) {
      auto v = q.query(name);
      return v && !v->empty() ? v : std::nullopt;
    };
    auto count = [&](const char* name) -> std::optional<int64_t> {
      auto v = given(name);
      if (!v) return std::nullopt;
      int64_t n = 0;
      // The whole text has to be a number: "12" gives 12, "12a" stops before its end, and
      // "99999999999999999999" sets ec because it overflows. "-1" does parse, and is refused by
      // list with a message of its own.
      auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
      if (ec != std::errc() || end != v->data() + v->size())
        throw ApiError(400, std::string(name) + " must be a whole number");
      return n;
    };
    auto unscheduled = given("unscheduled");
    if (unscheduled && *unscheduled != "true" && *unscheduled != "false")
      throw ApiError(400, "unscheduled must be true or false");
    // Whether a status is known or a month well formed is left to list. Leaving unscheduled out
    // and sending "false" come to the same, since an empty optional does not equal "true".
    auto page = m.list({.status = given("status"),
                        .meeting_type = given("meeting_type"),
                        .body_name = given("body_name"),
                        .month = given("month"),
                        .unscheduled = unscheduled == "true",
                        .limit = count("limit"),
                        .offset = count("offset").value_or(0)});
    // no-cache lets a client keep its copy but makes it ask each time, which is what gives the tag
    // its use.
    a.set_header("Cache-Control", "no-cache");
    // The body is a bare array with no room for the count, so the number of matches before paging
    // goes in a header.
    a.set_header("X-Total-Count", std::to_string(page.total));
    a.send_tagged(page.json, "application/json", page.etag);
  });
  r.add("POST", "/api/meetings", [&m](Request& q, Response& a) { a.send_json(m.create(q.body)); });
  r.add("GET", "/api/meetings/{meetingId}",
        [&m](Request& q, Response& a) { a.send_json(m.get(q.param("meetingId"))); });
  r.add("PUT", "/api/meetings/{meetingId}",
        [&m](Request& q, Response& a) { a.send_json(m.update(q.param("meetingId"), q.body)); });
  r.add("DELETE", "/api/meetings/{meetingId}", [&m](Request& q, Response& a) {
    m.remove(q.param("meetingId"));
    a.send_json(json::object());
  });
  r.add(
      "POST", "/api/meetings/{meetingId}/publish",
      [&m](Request& q, Response& a) { a.send_json(m.publish(q.param("meetingId"))); }, no_body);
  r.add(
      "POST", "/api/meetings/{meetingId}/unpublish",
      [&m](Request& q, Response& a) { a.send_json(m.unpublish(q.param("meetingId"))); }, no_body);

  r.add("GET", "/api/meetings/{meetingId}/attendees",
        [&m](Request& q, Response& a) { a.send_json(m.attendees(q.param("meetingId"))); });
  r.add("POST", "/api/meetings/{meetingId}/attendees",
        [&m](Request& q, Response& a) { a.send_json(m.add_attendee(q.param("meetingId"), q.body)); });
  r.add("PUT", "/api/meetings/{meetingId}/attendees/{attendeeId}", [&m](Request& q, Response& a) {
    a.send_json(m.update_attendee(q.param("meetingId"), q.param("attendeeId"), q.body));
  });
  r.add("DELETE", "/api/meetings/{meetingId}/attendees/{attendeeId}", [&m](Request& q, Response& a) {
    m.remove_attendee(q.param("meetingId"), q.param("attendeeId"));
    a.send_json(json::object());
  });
  r.add("GET", "/api/meetings/{meetingId}/roll-call",
        [&m](Request& q, Response& a) { a.send_json(m.roll_call(q.param("meetingId"))); });
  // Answers just as the GET above does, since save_roll_call ends by reading the roll call back.
  r.add("POST", "/api/meetings/{meetingId}/roll-call",
        [&m](Request& q, Response& a) { a.send_json(m.save_roll_call(q.param("meetingId"), q.body)); });

  r.add("GET", "/api/meetings/{meetingId}/agenda",
        [&m](Request& q, Response& a) { a.send_json(m.agenda(q.param("meetingId"))); });
  r.add("POST", "/api/meetings/{meetingId}/agenda",
        [&m](Request& q, Response& a) { a.send_json(m.create_agenda_item(q.param("meetingId"), q.body)); });
  r.add("PUT", "/api/meetings/{meetingId}/agenda/{itemId}", [&m](Request& q, Response& a) {
    a.send_json(m.update_agenda_item(q.param("meetingId"), q.param("itemId"), q.body));
  });
  r.add("DELETE", "/api/meetings/{meetingId}/agenda/{itemId}", [&m](Request& q, Response& a) {
    m.remove_agenda_item(q.param("meetingId"), q.param("itemId"));
    a.send_json(json::object());
  });

  r.add("GET", "/api/meetings/{meetingId}/motions",
        [&m](Request& q, Response& a) { a.send_json(m.motions(q.param("meetingId"))); });
  r.add("POST", "/api/meetings/{meetingId}/motions",
        [&m](Request& q, Response& a) { a.send_json(m.create_motion(q.param("meetingId"), q.body)); });
  r.add("PUT", "/api/meetings/{meetingId}/motions/{motionId}", [&m](Request& q, Response& a) {
    a.send_json(m.update_motion(q.param("meetingId"), q.param("motionId"), q.body));
  });
  r.add("GET", "/api/meetings/{meetingId}/motions/{motionId}/votes",
        [&m](Request& q, Response& a) { a.send_json(m.votes(q.param("meetingId"), q.param("motionId"))); });
  // The body here is a bare array, unlike the objects the other routes take, and so needs its own
  // body option.
  r.add(
      "POST", "/api/meetings/{meetingId}/motions/{motionId}/votes/bulk",
      [&m](Request& q, Response& a) { a.send_json(m.record_votes(q.param("meetingId"), q.param("motionId"), q.body)); },
      {.body = Body::Array});
}

}  // namespace qv
