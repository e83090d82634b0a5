/*
 * Handles requests about a meeting's minutes: their approval, the templates, the preview and the
 * generated files. Preview and generate share compose_for, which gathers the saved data and hands
 * it to compose, so both show the same content for the same data and type. Generate then renders
 * that result into a folder per meeting, and file_path later finds the file by the name generate
 * returned. Bad input is reported by throwing ApiError, before anything is written.
 */
#include "minutes/minutes_service.hh"

#include <algorithm>
#include <filesystem>

#include "core/api_error.hh"
#include "core/clock.hh"
#include "core/fields.hh"
#include "editorial/editorial.hh"
#include "minutes/render.hh"
#include "pipeline/outputs.hh"
#include "pipeline/whole_file.hh"

namespace qv::minutes {
namespace fs = std::filesystem;

namespace {

json template_json(const Template& t) {
  return {{"id", meetings::id_text(t.id)},
          {"name", t.name},
          {"template_type", t.template_type},
          {"created_at", t.created_at}};
}

std::string type_keyword(const std::string& value) {
  return keyword_of(value, "template_type", kTemplateTypes.data(), kTemplateTypes.size());
}

json approval_json(const std::optional<Approval>& a) {
  return {{"state", a ? "approved" : "draft"},
          {"approved_on", a ? json(a->approved_on) : json(nullptr)},
          {"approved_at", a ? json(a->approved_at) : json(nullptr)}};
}

}  // namespace

MinutesService::MinutesService(Database& db, TemplatesRepo& templates, ApprovalsRepo& approvals,
                               MeetingsDomain& meetings, EditorialDomain& editorial, std::string data_dir)
    : db_(db),
      templates_(templates),
      approvals_(approvals),
      meetings_(meetings),
      editorial_(editorial),
      data_dir_(std::move(data_dir)) {}

// Turns the id text from a request into the key the approvals are stored under, and gives callers
// their 404 for an unknown meeting.
int64_t MinutesService::meeting_key(const std::string& meeting_id) {
  auto m = meetings_.find(meeting_id);
  if (!m) throw ApiError(404, "Meeting not found");
  return m->id;
}

json MinutesService::approval(const std::string& meeting_id) {
  return approval_json(approvals_.get(meeting_key(meeting_id)));
}

json MinutesService::approve(const std::string& meeting_id, const json& body) {
  expect_object(body);
  int64_t id = meeting_key(meeting_id);
  // Today's local date holds unless the body gives another.
  std::string on = local_date();
  if (auto given = has(body, "approved_on") ? optional_datetime(body, "approved_on") : std::nullopt) {
    // A plain date has exactly 10 characters, so this turns away a value with a time attached.
    if (given->size() != 10) throw ApiError(400, "approved_on must be a date, such as 2026-04-01");
    on = *given;
  }
  auto meeting = meetings_.find(meeting_id);
  if (!meeting) throw ApiError(404, "Meeting not found");
  auto held = meeting->called_to_order_at ? meeting->called_to_order_at : meeting->scheduled_start;
  // ISO dates sort as text, so "2026-03-31" < "2026-04-01" compares correctly. Approval on the day
  // of the meeting is accepted, and a meeting with neither a start nor a schedule skips the check.
  if (held && on < held->substr(0, 10)) throw ApiError(400, "approved_on is before the meeting was held");
  Approval a{on, now_iso8601()};
  approvals_.put(id, a);
  return approval_json(a);
}

json MinutesService::unapprove(const std::string& meeting_id) {
  int64_t id = meeting_key(meeting_id);
  // Works for a draft as well: nothing is deleted and the answer is still "draft".
  approvals_.remove(id);
  return approval_json(std::nullopt);
}

json MinutesService::templates() {
  json out = json::array();
  for (const auto& t : templates_.list()) out.push_back(template_json(t));
  return out;
}

json MinutesService::create_template(const json& body) {
  expect_object(body);
  Template t;
  t.name = required_text(body, "name", kNameText);
  if (!body.contains("template_type")) throw ApiError(400, "template_type is required");
  t.template_type = keyword(body, "template_type", kTemplateTypes);
  t.created_at = now_iso8601();
  templates_.insert(t);
  return template_json(t);
}

Minutes MinutesService::compose_for(const std::string& meeting_id, std::string_view template_type) {
  MeetingRecord r;
  {
    // One consistent reading of the meeting, everything under it and its approval.
    auto moment = db_.snapshot();
    auto snapshot = meetings_.snapshot(meeting_id);
    r.meeting = std::move(snapshot.meeting);
    r.attendees = std::move(snapshot.attendees);
    r.agenda = std::move(snapshot.agenda);
    for (auto& [motion, votes] : snapshot.motions) r.motions.push_back({std::move(motion), std::move(votes)});
    // Read inside the same block so that the approval matches the meeting data; without a row,
    // approved_on stays empty and the minutes say draft.
    if (auto a = approvals_.get(r.meeting.id)) r.approved_on = a->approved_on;
  }
  if (r.meeting.document_id && !r.meeting.document_id->empty()) {
    // The discussion comes from the linked document's merged transcript, in time order.
    r.transcript = editorial_.merged_transcript(*r.meeting.document_id).value_or(std::vector<Segment>{});
    // compose joins neighbouring rows of one speaker, so the order shapes the passages. The stable
    // sort keeps rows with equal start times in the order they came.
    std::stable_sort(r.transcript.begin(), r.transcript.end(),
                     [](const Segment& a, const Segment& b) { return a.start < b.start; });
  }
  return compose(r, template_type);
}

json MinutesService::preview(const std::string& meeting_id, const std::optional<std::string>& template_type) {
  // A missing or empty type means the default.
  std::string type =
      template_type && !template_type->empty() ? type_keyword(*template_type) : std::string(kDefaultTemplateType);
  return to_json(compose_for(meeting_id, type));
}

// "Council: Budget", scheduled for 2026-03-04 and not approved, gives "Council Budget 2026-03-04
// summary minutes (draft)" before safe_file_name. Since the approval is part of the name, approved
// minutes do not replace the draft's file.
std::string minutes_file_name(const Minutes& m, const std::string& format) {
  std::string base = m.title;
  if (m.scheduled_start && m.scheduled_start->size() >= 10) base += " " + m.scheduled_start->substr(0, 10);
  base += m.template_type == "action_item" ? " action items" : " " + m.template_type + " minutes";
  base += m.approved_on ? " (approved " + *m.approved_on + ")" : " (draft)";
  std::string cleaned;
  for (char c : base) {
    // Characters that end a path segment, start a query or fragment, or escape in a URL or a
    // quoted header value.
    if (c == '#' || c == '?' || c == '%' || c == '"' || c == '/' || c == '\\' || c == '*' || c == ':' || c == '<' ||
        c == '>' || c == '|')
      c = ' ';
    // Drops leading and repeated blanks, including those just made from replaced characters: the
    // colon and space in "A: B" become one space.
    if (c == ' ' && (cleaned.empty() || cleaned.back() == ' ')) continue;
    cleaned += c;
  }
  std::string name = pipeline::safe_file_name(cleaned);
  if (name == "transcript") name = "minutes";
  return name + "." + format;
}

// All options are checked before composing, and the folder is created only after composing
// succeeds, so a refused request leaves no folder behind.
json MinutesService::generate(const std::string& meeting_id, const json& body) {
  expect_object(body);
  std::string type(kDefaultTemplateType);
  if (body.contains("template_type") && !body["template_type"].is_null()) {
    if (!body["template_type"].is_string()) throw ApiError(400, "template_type must be a text");
    // An empty text counts as not given, just like null.
    if (!body["template_type"].get<std::string>().empty()) type = type_keyword(body["template_type"]);
  }
  if (body.contains("template_id") && !body["template_id"].is_null()) {
    auto id = meetings::parse_json_id(body["template_id"]);
    // An id that cannot be parsed and one that matches no template end in the same 400.
    auto t = id ? templates_.get(*id) : std::nullopt;
    if (!t) throw ApiError(400, "Unknown minutes template: " + body["template_id"].dump());
    type = t->template_type;  // a template decides its own type
  }
  std::string format = "docx";
  if (body.contains("format") && !body["format"].is_null()) {
    if (!body["format"].is_string()) throw ApiError(400, "format must be a text");
    format = keyword_of(body["format"], "format", kFormats.data(), kFormats.size());
  }

  Minutes m = compose_for(meeting_id, type);
  std::string name = minutes_file_name(m, format);
  std::string folder = folder_of(meeting_id);
  fs::create_directories(folder);
  // The same title, date, type, approval and format give the same path, so generating again
  // targets the same file.
  const std::string target = folder + "/" + name;
  if (format == "txt")
    pipeline::write_whole_text(target, render_text(m));
  else
    pipeline::write_whole(target,
                          [&](const std::string& part) { format == "pdf" ? write_pdf(part, m) : write_docx(part, m); });
  return {{"filename", name}};
}

std::string MinutesService::folder_of(const std::string& meeting_id) const {
  // The id as the database holds it, so "07" and "7" are one folder.
  return data_dir_ + "/minutes/" + meetings::id_text(meetings::parse_id(meeting_id).value_or(0));
}

std::string MinutesService::file_path(const std::string& meeting_id, const std::string& file_name) {
  // Called only for its exception; the key itself is not needed.
  meeting_key(meeting_id);  // 404 for an unknown meeting
  // Only a plain name of a file this folder holds: nothing that climbs out or is hidden.
  if (file_name.empty() || file_name.front() == '.' || file_name.find('/') != std::string::npos ||
      file_name.find('\\') != std::string::npos || file_name.find('\0') != std::string::npos)
    throw ApiError(404, "File not found");
  std::string path = folder_of(meeting_id) + "/" + file_name;
  std::error_code ec;
  // symlink_status does not follow links, so a symbolic link is refused even if it points to a
  // regular file. With the error code overload, a missing file also ends in this 404 instead of a
  // filesystem exception.
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) throw ApiError(404, "File not found");
  return path;
}

}  // namespace qv::minutes
