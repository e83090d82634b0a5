// /api/archive: the published meetings by month and body, a calendar of them, a search of what
// was said in them, and each one's detail, transcript, video parts and captions.
#include <glib.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "archive/archive.hh"
#include "archive/archive_service.hh"
#include "core/api_error.hh"
#include "http/router.hh"

namespace qv {
namespace {

// An empty value counts as left out, so "?year=" asks for the same as no year at all.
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
  // For "12a" strtol stops at the "a", so *end is not zero. errno tells of overflow, and is
  // cleared above because strtol leaves it alone on success. The upper bound keeps the cast to int
  // exact; narrower ranges are checked later, so year 10000 passes here and start_prefix refuses
  // it.
  if (*end || errno || n < 0 || n > 99999) throw ApiError(400, std::string(name) + " must be a whole number");
  return int(n);
}

// A day as YYYY-MM-DD that is on the calendar.
std::optional<std::string> day(const Request& q, const char* name) {
  auto v = given(q, name);
  if (!v) return std::nullopt;
  bool shape = v->size() == 10;
  // shape starts as the length test and ends the loop at the first mismatch, so a short value is
  // never indexed past its end.
  for (size_t i = 0; shape && i < 10; ++i)
    shape = i == 4 || i == 7 ? (*v)[i] == '-' : std::isdigit((unsigned char)(*v)[i]);
  auto part = [&v](size_t at, size_t n) { return std::stoi(v->substr(at, n)); };
  // The shape test must come first: it guarantees that stoi gets digits only. "2023-02-29" has the
  // right shape but is refused by the calendar check, as 2023 is no leap year.
  if (!shape || part(0, 4) < 1 ||
      !g_date_valid_dmy(GDateDay(part(8, 2)), GDateMonth(part(5, 2)), GDateYear(part(0, 4))))
    throw ApiError(400, std::string(name) + " must be a date as YYYY-MM-DD");
  return v;
}

}  // namespace

void ArchiveDomain::register_routes(Router& r) {
  // The handlers capture the service itself, so it must live as long as the router can call them.
  auto& archive = *service_;
  r.add("GET", "/api/archive/meetings", [&archive](Request& q, Response& a) {
    // The values fill ArchiveListing by position; body_name and meeting_type share a type, so
    // swapping them would still compile.
    a.send_json(
        archive.meetings({given(q, "body_name"), given(q, "meeting_type"), number(q, "year"), number(q, "month")}));
  });
  r.add("GET", "/api/archive/search", [&archive](Request& q, Response& a) {
    a.send_json(archive.search({q.query("q").value_or(""), given(q, "speaker"), given(q, "body_name"),
                                day(q, "date_from"), day(q, "date_to")}));
  });
  r.add("GET", "/api/archive/bodies", [&archive](Request&, Response& a) { a.send_json(archive.bodies()); });
  r.add("GET", "/api/archive/calendar", [&archive](Request& q, Response& a) {
    auto year = number(q, "year");
    // The calendar takes a plain year, so a missing one is refused before the optional is
    // dereferenced; the month may stay out.
    if (!year) throw ApiError(400, "year is required");
    a.send_json(archive.calendar(*year, number(q, "month")));
  });
  r.add("GET", "/api/archive/meetings/{meetingId}",
        [&archive](Request& q, Response& a) { a.send_json(archive.meeting(q.param("meetingId"))); });
  r.add("GET", "/api/archive/meetings/{meetingId}/transcript",
        [&archive](Request& q, Response& a) { a.send_json(archive.transcript(q.param("meetingId"))); },
        {.work = Work::Heavy});
  r.add("GET", "/api/archive/meetings/{meetingId}/video/segments",
        [&archive](Request& q, Response& a) { a.send_json(archive.video_segments(q.param("meetingId"))); });
  r.add("GET", "/api/archive/meetings/{meetingId}/video/segments/{segmentId}", [&archive](Request& q, Response& a) {
    a.send_file(archive.video_path(q.param("meetingId"), q.param("segmentId")), {.content_type = "video/webm"});
  });
  r.add("GET", "/api/archive/meetings/{meetingId}/captions/{format}",
        [&archive](Request& q, Response& a) {
          auto file = archive.captions(q.param("meetingId"), q.param("format"));
          a.send_attachment_text(file.name, std::move(file.text));
        },
        {.work = Work::Heavy});
}

}  // namespace qv
