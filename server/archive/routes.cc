// /api/archive: the published meetings by month and body, a calendar of them, and each one's
// detail, transcript, video parts and captions.
#include <cerrno>
#include <cstdlib>

#include "app/services.hh"
#include "archive/archive_service.hh"
#include "core/api_error.hh"
#include "http/file_response.hh"
#include "http/router.hh"

namespace qv {
namespace {

std::optional<std::string> given(const Request& q, const char* name) {
  auto v = q.query(name);
  return v && !v->empty() ? v : std::nullopt;
}

// A whole number query value; left out or empty is none.
std::optional<int> number(const Request& q, const char* name) {
  auto v = given(q, name);
  if (!v) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  long n = std::strtol(v->c_str(), &end, 10);
  if (*end || errno || n < 0 || n > 99999) throw ApiError(400, std::string(name) + " must be a whole number");
  return int(n);
}

}  // namespace

void register_archive(Router& r, Services& s) {
  auto& archive = s.get<ArchiveService>();
  r.add("GET", "/api/archive/meetings", [&archive](Request& q, Response& a) {
    a.send_json(archive.meetings(
        {given(q, "body_name"), given(q, "meeting_type"), number(q, "year"), number(q, "month")}));
  });
  r.add("GET", "/api/archive/bodies", [&archive](Request&, Response& a) { a.send_json(archive.bodies()); });
  r.add("GET", "/api/archive/calendar", [&archive](Request& q, Response& a) {
    auto year = number(q, "year");
    if (!year) throw ApiError(400, "year is required");
    a.send_json(archive.calendar(*year, number(q, "month")));
  });
  r.add("GET", "/api/archive/meetings/{meetingId}", [&archive](Request& q, Response& a) {
    a.send_json(archive.meeting(q.param("meetingId")));
  });
  r.add("GET", "/api/archive/meetings/{meetingId}/transcript", [&archive](Request& q, Response& a) {
    a.send_json(archive.transcript(q.param("meetingId")));
  });
  r.add("GET", "/api/archive/meetings/{meetingId}/video/segments", [&archive](Request& q, Response& a) {
    a.send_json(archive.video_segments(q.param("meetingId")));
  });
  r.add("GET", "/api/archive/meetings/{meetingId}/video/segments/{segmentId}", [&archive](Request& q, Response& a) {
    respond_file(a.msg(), archive.video_path(q.param("meetingId"), q.param("segmentId")), FileResponse{"video/webm", ""});
  });
  r.add("GET", "/api/archive/meetings/{meetingId}/captions/{format}", [&archive](Request& q, Response& a) {
    auto file = archive.captions(q.param("meetingId"), q.param("format"));
    a.set_header("Content-Disposition", attachment_disposition(file.name));
    a.send_text(file.text, content_type_for(file.name));
  });
}

}  // namespace qv
