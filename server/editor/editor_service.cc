#include "editor/editor_service.hh"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>

#include "core/api_error.hh"
#include "core/fields.hh"
#include "editor/waveform.hh"
#include "editorial/editorial.hh"
#include "meetings/meetings.hh"

namespace qv {
namespace {

const std::vector<std::string> kCategories = {"topic", "speaker",    "bill",   "motion",
                                              "vote",  "annotation", "agenda", "custom"};
const std::vector<std::pair<std::string, std::string>> kTypeColours = {{"bookmark", "#3b82f6"},
                                                                       {"flag", "#ef4444"},
                                                                       {"note", "#22c55e"},
                                                                       {"correction", "#f59e0b"},
                                                                       {"question", "#a855f7"}};
constexpr size_t kMaxBindings = 100;
// A player's time may run a little past the length the server measured.
constexpr double kPlaybackSlack = 1;

bool given(const json& body, const char* key) { return body.contains(key) && !body[key].is_null(); }

std::string category(const json& body) {
  if (!given(body, "category")) return "topic";
  std::string c = required_text(body, "category", kKeywordText);
  if (std::find(kCategories.begin(), kCategories.end(), c) == kCategories.end())
    throw ApiError(
        400, "Unknown category: " + c + " (known: topic, speaker, bill, motion, vote, annotation, agenda, custom)");
  return c;
}

std::string editor_name(const std::optional<std::string>& name) {
  if (!name || name->find_first_not_of(" \t\r\n") == std::string::npos) throw ApiError(400, "editor_name is required");
  return checked_text(*name, "editor_name", kNameText);
}

// A binding is words joined by "+": modifiers, then one key.
void check_binding(const std::string& action, const json& v) {
  static const std::regex kBinding(R"(^((ctrl|shift|alt)\+)*[^+\s]+$|^((ctrl|shift|alt)\+)*\+$)", std::regex::icase);
  if (!v.is_string() || v.get<std::string>().size() > 50 || !std::regex_match(v.get<std::string>(), kBinding))
    throw ApiError(400, "config." + action + " must be a key binding such as \"ctrl+s\"");
}

}  // namespace

EditorService::EditorService(EditorRepo& repo, EditorialDomain& editorial, MeetingsDomain& meetings,
                             std::string tmp_dir)
    : repo_(repo), editorial_(editorial), meetings_(meetings), tmp_dir_(std::move(tmp_dir)) {
  // Peaks are made at ingest, on the ingest thread, so that opening a segment finds them.
  editorial_.on_ingested([this](const SegmentInfo& seg) { store_waveform(seg.id); });
}

void EditorService::stop() { waveforms_.stop(); }

// --- waveform ---

// The original, or the playback copy when the original was removed after ingest.
std::string EditorService::recording_of(const std::string& segment_id) {
  auto seg = editorial_.segment(segment_id);
  if (!seg) throw ApiError(404, "Segment not found");
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(seg->source_path, ec)) return seg->source_path;
  if (seg->video_path && fs::exists(*seg->video_path, ec)) return *seg->video_path;
  throw ApiError(409, "The segment's recording is no longer on the server");
}

void EditorService::store_waveform(const std::string& segment_id) {
  json peaks = editor::compute_peaks(recording_of(segment_id), tmp_dir_);
  repo_.store_waveform(segment_id, peaks.dump());
}

json EditorService::waveform(const std::string& segment_id) {
  if (auto stored = repo_.waveform(segment_id)) return {{"segment_id", segment_id}, {"peaks", json::parse(*stored)}};
  recording_of(segment_id);
  if (auto why = waveforms_.take_failure(segment_id)) throw ApiError(409, *why);
  waveforms_.request(segment_id, [this, segment_id] {
    if (!repo_.waveform(segment_id)) store_waveform(segment_id);
  });
  throw ApiError(409, "Waveform is being computed");
}

json EditorService::regenerate_waveform(const std::string& segment_id) {
  recording_of(segment_id);
  waveforms_.request(segment_id, [this, segment_id] { store_waveform(segment_id); });
  return {{"segment_id", segment_id}, {"status", "computing"}};
}

// --- hotkeys ---

json EditorService::default_hotkeys() {
  return {{"play_pause", "space"}, {"rewind", "f3"}, {"forward", "f4"}, {"save", "ctrl+s"}};
}

json EditorService::hotkeys(const std::optional<std::string>& name) {
  std::string editor = editor_name(name);
  auto stored = repo_.hotkeys(editor);
  return {
      {"editor_name", editor}, {"config", stored ? json::parse(*stored) : default_hotkeys()}, {"is_default", !stored}};
}

json EditorService::update_hotkeys(const std::optional<std::string>& name, const json& body) {
  std::string editor = editor_name(name);
  auto it = body.find("config");
  if (it == body.end() || !it->is_object())
    throw ApiError(400, "config must be an object of action names and key bindings");
  if (it->size() > kMaxBindings) throw ApiError(400, "config has too many bindings (at most 100)");
  for (const auto& [action, binding] : it->items()) {
    if (action.empty()) throw ApiError(400, "config: an action needs a name");
    checked_text(action, "config: an action's name", kKeywordText);
    check_binding(action, binding);
  }
  repo_.store_hotkeys(editor, it->dump());
  return {{"editor_name", editor}, {"config", *it}, {"is_default", false}};
}

// --- index points ---

std::string EditorService::document_or_404(const std::optional<std::string>& id) {
  if (!id || id->empty()) throw ApiError(400, "document_id is required");
  if (!editorial_.document(*id)) throw ApiError(404, "Document not found");
  return *id;
}

std::string EditorService::document_of(const json& body) {
  auto it = body.find("document_id");
  return document_or_404(it != body.end() && it->is_string() ? std::optional<std::string>(it->get<std::string>())
                                                             : std::nullopt);
}

// A mark's time in the playback of whichever segment it was made in, or of the whole recording.
double EditorService::playback_time(const json& body, const std::string& document_id) {
  if (!given(body, "video_timestamp")) return 0;
  double length = editorial_.recorded_seconds(document_id);
  return checked_seconds(body["video_timestamp"], "video_timestamp",
                         length > 0 ? length + kPlaybackSlack : kMaxSeconds);
}

json EditorService::index_points(const std::optional<std::string>& document_id, const std::optional<std::string>& cat) {
  std::string doc = document_or_404(document_id);
  json out = json::array();
  for (const auto& p : repo_.index_points(doc, cat && !cat->empty() ? cat : std::nullopt))
    out.push_back(index_point_to_json(p));
  return out;
}

json EditorService::create_index_point(const json& body) {
  IndexPointRow p;
  p.document_id = document_of(body);
  p.category = category(body);
  p.label = required_text(body, "label", kLabelText);
  p.video_timestamp = playback_time(body, p.document_id);
  // A mark is its maker's, as an annotation is: neither is made without a name.
  p.created_by = required_text(body, "created_by", kNameText);
  return index_point_to_json(repo_.insert_index_point(p));
}

json EditorService::update_index_point(const std::string& id, const json& body) {
  return repo_.db().transaction([&] {
    auto p = repo_.index_point(id);
    if (!p) throw ApiError(404, "Index point not found");
    for (const auto& [key, value] : body.items()) {
      if (key != "category" && key != "label" && key != "video_timestamp")
        throw ApiError(400, key + " cannot be changed (category, label and video_timestamp can)");
    }
    if (body.contains("category")) p->category = category(body);
    if (body.contains("label")) p->label = required_text(body, "label", kLabelText);
    if (body.contains("video_timestamp")) p->video_timestamp = playback_time(body, p->document_id);
    repo_.update_index_point(*p);
    return index_point_to_json(*p);
  });
}

void EditorService::delete_index_point(const std::string& id) {
  if (!repo_.delete_index_point(id)) throw ApiError(404, "Index point not found");
}

// One "agenda" point per agenda item that has a time; items that already have theirs (the same
// label at the same time) are not made twice.
json EditorService::bulk_index_points(const std::optional<std::string>& document_id,
                                      const std::optional<std::string>& meeting_id) {
  std::string doc = document_or_404(document_id);
  if (!meeting_id || meeting_id->empty()) throw ApiError(400, "meeting_id is required");
  auto agenda = meetings_.agenda(*meeting_id);
  return repo_.db().transaction([&] {
    auto existing = repo_.index_points(doc, std::string("agenda"));
    json created = json::array();
    size_t skipped = 0;
    for (const auto& item : agenda) {
      if (!item.video_timestamp) continue;
      IndexPointRow p;
      p.document_id = doc;
      p.category = "agenda";
      const json& n = item.item_number;
      std::string number = n.is_null() ? "" : n.is_string() ? n.get<std::string>() : n.dump();
      p.label = (number.empty() ? "" : number + ". ") + item.title;
      p.video_timestamp = std::max(0.0, *item.video_timestamp);
      p.created_by = "meeting " + *meeting_id;
      bool known = std::any_of(existing.begin(), existing.end(), [&](const IndexPointRow& e) {
        return e.label == p.label && std::abs(e.video_timestamp - p.video_timestamp) < 1e-6;
      });
      if (known) {
        ++skipped;
        continue;
      }
      created.push_back(index_point_to_json(repo_.insert_index_point(p)));
    }
    return json{{"created", created}, {"count", created.size()}, {"skipped", skipped}};
  });
}

// --- annotations ---

json EditorService::annotations(const std::optional<std::string>& document_id, const std::optional<std::string>& type,
                                const std::optional<std::string>& resolved) {
  std::string doc = document_or_404(document_id);
  std::optional<bool> flag;
  if (resolved && !resolved->empty()) {
    if (*resolved != "true" && *resolved != "false") throw ApiError(400, "resolved must be \"true\" or \"false\"");
    flag = *resolved == "true";
  }
  json out = json::array();
  for (const auto& a : repo_.annotations(doc, type && !type->empty() ? type : std::nullopt, flag))
    out.push_back(annotation_to_json(a));
  return out;
}

json EditorService::create_annotation(const json& body) {
  AnnotationRow a;
  a.document_id = document_of(body);
  a.editor_name = required_text(body, "editor_name", kNameText);
  // Types beyond the known five are kept; the page draws them as bookmarks.
  a.annotation_type =
      given(body, "annotation_type") ? required_text(body, "annotation_type", kKeywordText) : "bookmark";
  a.label = required_text(body, "label", kLabelText);
  a.video_timestamp = playback_time(body, a.document_id);
  if (given(body, "color")) {
    a.color = required_text(body, "color", TextKind{7});
    static const std::regex kColour("^#[0-9a-fA-F]{6}$");
    if (!std::regex_match(a.color, kColour)) throw ApiError(400, "color must be a colour as #rrggbb");
  } else {
    auto it = std::find_if(kTypeColours.begin(), kTypeColours.end(),
                           [&](const auto& t) { return t.first == a.annotation_type; });
    a.color = it == kTypeColours.end() ? "#3b82f6" : it->second;
  }
  return annotation_to_json(repo_.insert_annotation(a));
}

json EditorService::resolve_annotation(const std::string& id) {
  if (!repo_.resolve_annotation(id)) throw ApiError(404, "Annotation not found");
  return annotation_to_json(*repo_.annotation(id));
}

void EditorService::delete_annotation(const std::string& id) {
  if (!repo_.delete_annotation(id)) throw ApiError(404, "Annotation not found");
}

}  // namespace qv
