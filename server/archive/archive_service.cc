/*
 * Answers the archive's reads by joining meeting records with the editorial document linked to
 * them. Lists go through published_list and single meetings through published; both apply
 * in_archive, so a meeting must be published and public before its details are read. Search
 * instead hands its query to the search domain and only reshapes the hits. Nothing is kept between
 * calls: the service holds references to the four domains, which must outlive it.
 */
#include "archive/archive_service.hh"

#include <cstdio>
#include <map>
#include <set>

#include "core/api_error.hh"
#include "editor/editor.hh"
#include "pipeline/outputs.hh"
#include "search/search.hh"

namespace qv {
namespace {

using meetings::Meeting;

constexpr const char* kNotFound = "Meeting not found";

bool in_archive(const Meeting& m) { return m.status == "published" && m.is_public; }

// The beginning of an ISO date to match meetings by: year 2024 with month 3 gives "2024-03", year
// 800 alone gives "0800", and neither gives none. The range checks come first, so the text has
// exactly four year digits and two month digits.
std::optional<std::string> start_prefix(std::optional<int> year, std::optional<int> month) {
  if (month && !year) throw ApiError(400, "month needs a year");
  if (year && (*year < 1 || *year > 9999)) throw ApiError(400, "year must be between 1 and 9999");
  if (month && (*month < 1 || *month > 12)) throw ApiError(400, "month must be between 1 and 12");
  if (!year) return std::nullopt;
  char text[16];
  if (month)
    std::snprintf(text, sizeof text, "%04d-%02d", *year, *month);
  else
    std::snprintf(text, sizeof text, "%04d", *year);
  return std::string(text);
}

}  // namespace

// Absent optional fields are written as null, not left out, so a client finds the same keys for
// each meeting.
json archive_meeting_json(const Meeting& m) {
  auto opt = [](const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); };
  return json{{"id", meetings::id_text(m.id)},
              {"title", m.title},
              {"body_name", opt(m.body_name)},
              {"meeting_type", m.meeting_type},
              {"scheduled_start", opt(m.scheduled_start)},
              {"location", opt(m.location)},
              {"published_at", opt(m.published_at)}};
}

ArchiveService::ArchiveService(MeetingsDomain& meetings, EditorialDomain& editorial, EditorDomain& editor,
                               SearchDomain& search)
    : meetings_(meetings), editorial_(editorial), editor_(editor), search_(search) {}

std::vector<Meeting> ArchiveService::published_list(const ArchiveListing& listing) {
  meetings::MeetingFilter f;
  f.status = "published";
  f.body_name = listing.body_name;
  f.meeting_type = listing.meeting_type;
  f.start_prefix = start_prefix(listing.year, listing.month);
  f.oldest_first = true;
  std::vector<Meeting> out;
  // The filter asks for the status only, so private meetings can still come back; in_archive drops
  // them here.
  for (auto& m : meetings_.list(f))
    if (in_archive(m)) out.push_back(std::move(m));
  return out;
}

json ArchiveService::meetings(const ArchiveListing& listing) {
  json list = json::array();
  for (const auto& m : published_list(listing)) list.push_back(archive_meeting_json(m));
  size_t total = list.size();
  return json{{"meetings", std::move(list)}, {"total", total}};
}

json ArchiveService::bodies() {
  // The set keeps each name once, in byte order, however many meetings a body has.
  std::set<std::string> names;
  for (const auto& m : published_list({}))
    if (m.body_name && !m.body_name->empty()) names.insert(*m.body_name);
  return json{{"bodies", names}};
}

json ArchiveService::calendar(int year, std::optional<int> month) {
  std::map<std::string, json> days;
  size_t total = 0;
  ArchiveListing listing;
  listing.year = year;
  listing.month = month;
  for (const auto& m : published_list(listing)) {
    // The key is the date part: "2024-03-05T18:00" goes under "2024-03-05", and the map's text
    // order is then date order. The start is dereferenced directly, which relies on the prefix
    // from the year, set on each call, to leave out meetings without one.
    json& day = days[m.scheduled_start->substr(0, 10)];
    if (day.is_null()) day = json::array();
    day.push_back(json{{"id", meetings::id_text(m.id)}, {"title", m.title}});
    ++total;
  }
  json list = json::array();
  // Braced items are evaluated left to right, so the count is read before the list is moved away.
  for (auto& [date, items] : days)
    list.push_back(json{{"date", date}, {"count", items.size()}, {"meetings", std::move(items)}});
  return json{
      {"year", year}, {"month", month ? json(*month) : json(nullptr)}, {"total", total}, {"days", std::move(list)}};
}

json ArchiveService::search(const ArchiveQuery& query) {
  json results = json::array();
  for (const auto& hit : search_.search_archive(query))
    results.push_back(json{{"document_id", meetings::id_text(hit.meeting_id)},
                           {"document_name", hit.meeting_title},
                           {"text", hit.text},
                           {"speaker", hit.speaker},
                           {"start", hit.start},
                           {"end", hit.end}});
  return json{{"results", std::move(results)}};
}

// The gate for the calls that take a meeting id. An unknown id and a meeting outside the archive
// get the same 404, so the reply does not tell them apart.
Meeting ArchiveService::published(const std::string& id) {
  auto m = meetings_.find(id);
  if (!m || !in_archive(*m)) throw ApiError(404, kNotFound);
  return *m;
}

std::optional<DocumentInfo> ArchiveService::document_of(const Meeting& m) {
  if (!m.document_id) return std::nullopt;
  return editorial_.document(*m.document_id);
}

json ArchiveService::meeting(const std::string& id) {
  Meeting m = published(id);
  auto doc = document_of(m);
  json attendees = json::array(), agenda = json::array(), points = json::array();
  for (const auto& a : meetings_.attendees(id)) attendees.push_back(meetings::to_json(a));
  for (const auto& i : meetings_.agenda(id)) agenda.push_back(meetings::to_json(i));
  if (doc)
    for (const auto& p : editor_.index_points(doc->id)) points.push_back(index_point_to_json(p));
  return json{{"meeting", archive_meeting_json(m)},
              {"attendees", std::move(attendees)},
              {"agenda", std::move(agenda)},
              {"index_points", std::move(points)}};
}

// A meeting without a merged document gives an empty list here, where captions answers 404.
json ArchiveService::transcript(const std::string& id) {
  auto doc = document_of(published(id));
  json rows = json::array();
  // Only a merged document has the corrected transcript with times across the whole meeting.
  if (doc && doc->status == "complete")
    for (const auto& r : editorial_.merged_transcript(doc->id).value_or(std::vector<Segment>{}))
      rows.push_back(json{{"start", r.start}, {"end", r.end}, {"speaker", r.speaker}, {"text", r.text}});
  return json{{"segments", std::move(rows)}};
}

json ArchiveService::video_segments(const std::string& id) {
  Meeting m = published(id);
  auto doc = document_of(m);
  json parts = json::array();
  if (doc)
    for (const auto& seg : editorial_.videos(doc->id))
      parts.push_back(
          json{{"id", seg.id},
               {"video_url", "/api/archive/meetings/" + meetings::id_text(m.id) + "/video/segments/" + seg.id}});
  return json{{"segments", std::move(parts)}};
}

// Searches only the videos of this meeting's own document, so a segment id from another meeting
// ends in the 404. It dereferences the path, and so relies on videos listing segments that have
// one.
std::string ArchiveService::video_path(const std::string& id, const std::string& segment_id) {
  auto doc = document_of(published(id));
  if (doc)
    for (const auto& seg : editorial_.videos(doc->id))
      if (seg.id == segment_id) return *seg.video_path;
  throw ApiError(404, "Video not found");
}

CaptionFile ArchiveService::captions(const std::string& id, const std::string& format) {
  Meeting m = published(id);
  if (format != "vtt" && format != "srt")
    throw ApiError(404, "Unknown caption format: " + format + " (known: vtt, srt)");
  auto doc = document_of(m);
  if (!doc || doc->status != "complete") throw ApiError(404, "This meeting has no captions yet");
  // A meeting titled "Budget" that starts on 2024-03-05 becomes "Budget 2024-03-05";
  // safe_file_name sees the whole name before the extension is added.
  std::string name = m.title;
  if (m.scheduled_start) name += " " + m.scheduled_start->substr(0, 10);
  return {pipeline::safe_file_name(name) + "." + format, editorial_.captions(doc->id, format).text};
}

}  // namespace qv
