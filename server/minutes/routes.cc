// /api/minutes/templates and a meeting's minutes: approval, preview, generation, download.
#include "core/api_error.hh"
#include "http/router.hh"
#include "minutes/minutes.hh"
#include "minutes/minutes_service.hh"

namespace qv {

void MinutesDomain::register_routes(Router& r) {
  // The handlers refer to the service object itself and run long after this call returns, so the
  // service must live as long as the router can call them.
  auto& m = *service_;
  r.add("GET", "/api/minutes/templates", [&m](Request&, Response& a) { a.send_json(m.templates()); });
  r.add("POST", "/api/minutes/templates", [&m](Request& q, Response& a) { a.send_json(m.create_template(q.body)); });
  // A GET has no body to carry options, so the template type comes from the query string; generate
  // takes its options from the body instead.
  r.add("GET", "/api/meetings/{meetingId}/minutes/preview",
        [&m](Request& q, Response& a) { a.send_json(m.preview(q.param("meetingId"), q.query("template_type"))); },
        {.work = Work::Heavy});
  r.add("POST", "/api/meetings/{meetingId}/minutes/generate",
        [&m](Request& q, Response& a) { a.send_json(m.generate(q.param("meetingId"), q.body)); },
        {.work = Work::Heavy});
  r.add("GET", "/api/meetings/{meetingId}/minutes",
        [&m](Request& q, Response& a) { a.send_json(m.approval(q.param("meetingId"))); });
  r.add("POST", "/api/meetings/{meetingId}/minutes/approve",
        [&m](Request& q, Response& a) { a.send_json(m.approve(q.param("meetingId"), q.body)); });
  // The handler reads nothing but the meeting id, hence no body is expected.
  r.add("POST", "/api/meetings/{meetingId}/minutes/unapprove",
        [&m](Request& q, Response& a) { a.send_json(m.unapprove(q.param("meetingId"))); }, {.body = Body::None});
  r.add("GET", "/api/meetings/{meetingId}/minutes/download/{filename}", [&m](Request& q, Response& a) {
    // The name is looked up together with the meeting id, and the download is then offered under
    // that same name.
    const std::string& name = q.param("filename");
    a.send_attachment(m.file_path(q.param("meetingId"), name), name);
  });
}

}  // namespace qv
