/*
 * Holds the rules of the editorial workflow: who may claim, edit and review a segment, when a
 * document may merge, and how a merged transcript becomes exports and captions. A segment goes
 * from pending to available or failed through the ingest, then through claimed and in_review to
 * reviewed by an editor's calls. Decisions are taken on rows read inside the transaction that also
 * writes the change, so two requests cannot both act on the same old state. Once a document is
 * merging or complete, its segments and its set of files are closed. Changed rows are announced to
 * listeners before that transaction ends.
 */
#include "editorial/editorial_service.hh"

#include <glib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "core/api_error.hh"
#include "core/fields.hh"
#include "core/files.hh"
#include "db/disk_full.hh"
#include "editorial/cast_service.hh"
#include "pipeline/outputs.hh"
#include "speakers/speakers.hh"
#include "watch/watch.hh"

namespace qv {
namespace fs = std::filesystem;

namespace {

// The statuses a list request may filter by. The error text in list_documents spells them out
// again, so both must change together.
const std::vector<std::string> kDocumentStatuses = {"ingesting", "review", "merging", "complete"};
const std::vector<std::string> kExportFormats = {"json", "txt", "srt", "docx"};
// A recogniser's last row may end a little past the length the server measured.
constexpr double kRowSlack = 1;

// A name of nothing but white space counts as missing. The name returned is later compared with
// claimed_by and reviewed_by as an exact string, so a difference in case makes another editor.
std::string checked_editor(const std::optional<std::string>& name) {
  if (!name || name->find_first_not_of(" \t\r\n") == std::string::npos) throw ApiError(400, "editor_name is required");
  return checked_text(*name, "editor_name", kNameText);
}

// The rows an editor sends: TranscriptSegment records, every member kept as sent, their times
// within the segment's recording (duration 0: not known).
json checked_rows(const json& body, double duration) {
  auto it = body.find("segments");
  if (it == body.end() || !it->is_array()) throw ApiError(400, "segments must be a list of transcript segments");
  // A segment measured at 60 seconds accepts times up to 61. With a duration of 0 only the general
  // limit applies.
  double bound = duration > 0 ? duration + kRowSlack : kMaxSeconds;
  for (size_t i = 0; i < it->size(); ++i) {
    const json& row = (*it)[i];
    std::string at = "segments[" + std::to_string(i) + "]";
    if (!row.is_object()) throw ApiError(400, at + " must be an object");
    for (const char* m : {"start", "end"}) {
      auto v = row.find(m);
      // A missing time is passed on as null, so checked_seconds judges it under the same path,
      // such as segments[3].end, as it would a wrong value.
      checked_seconds(v == row.end() ? json() : *v, at + "." + m, bound);
    }
    // The row is const, so [] must only be used on members known to exist; that is why this
    // follows the loop over both times. An equal start and end pass, so a row of no length is
    // accepted.
    if (row["end"].get<double>() < row["start"].get<double>())
      throw ApiError(400, at + ".end must not be before its start");
    for (auto [m, kind] : {std::pair{"speaker", kNameText}, std::pair{"text", kLongText}}) {
      auto v = row.find(m);
      if (v == row.end() || !v->is_string()) throw ApiError(400, at + "." + m + " must be a text");
      checked_text(v->get_ref<const std::string&>(), at + "." + m, kind);
    }
  }
  return *it;
}

// A speaker's name as editors give it: trimmed, 1 to 100 characters of UTF-8.
std::string checked_speaker_name(const std::optional<std::string>& raw) {
  if (!raw) throw ApiError(400, "name is required");
  // For two spaces, Ann and a line break, b is 2 and e is 4, so three characters are kept. If b
  // finds nothing, e finds nothing either, so testing b is enough.
  const size_t b = raw->find_first_not_of(" \t\r\n"), e = raw->find_last_not_of(" \t\r\n");
  if (b == std::string::npos) throw ApiError(400, "name must not be empty");
  std::string name = raw->substr(b, e - b + 1);
  if (!g_utf8_validate(name.data(), gssize(name.size()), nullptr)) throw ApiError(400, "name must be UTF-8 text");
  return checked_text(name, "name", TextKind{100});  // as long as a speaker profile's name
}

// Compact JSON on one line. Bytes that are not valid UTF-8 become the replacement character; the
// default handler would throw and lose the whole write.
std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// Both states mean that an editor holds the segment: claimed before the review was opened or a row
// saved, in_review after.
bool is_held(const SegmentRow& s) { return s.status == "claimed" || s.status == "in_review"; }

}  // namespace

DocumentInfo document_info(const DocumentRow& d) { return {d.id, d.name, d.status}; }

// The path is passed on only when has_video is set, so other domains need to test just video_path.
SegmentInfo segment_info(const SegmentRow& s) {
  return {s.id, s.document_id, s.source_path, s.has_video ? s.video_path : std::nullopt};
}

EditorialService::EditorialService(EditorialRepo& repo, CastService& cast, WatchConfig& watch, std::string data_dir)
    : repo_(repo), cast_(cast), watch_(watch), data_dir_(std::move(data_dir)) {}

// The folder is keyed by the document's id, so documents of the same name don't share it. A merge
// deletes it whole, so nothing else may be kept there.
std::string EditorialService::exports_dir(const std::string& document_id) const {
  return data_dir_ + "/editorial/" + document_id + "/exports";
}

void EditorialService::on_rows_changed(RowsListener listener) {
  std::lock_guard l(listeners_mu_);
  listeners_.push_back(std::move(listener));
}

void EditorialService::on_ingested(SegmentListener listener) {
  std::lock_guard l(listeners_mu_);
  ingest_listeners_.push_back(std::move(listener));
}

void EditorialService::on_merging(DocumentListener listener) {
  std::lock_guard l(listeners_mu_);
  merge_listeners_.push_back(std::move(listener));
}

// Each listener has its own try block, so one that fails is logged and the next still runs.
// rows_written differs: there an exception goes on to the caller.
void EditorialService::ingested(const SegmentRow& segment) {
  const SegmentInfo info = segment_info(segment);
  for (const auto& f : snapshot(ingest_listeners_)) {
    try {
      f(info);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "quorvane-server: after the ingest of segment %s: %s\n", segment.id.c_str(), e.what());
    }
  }
}

// Call this after the rows are written and inside the same transaction. The segment is read again
// so that listeners see what was just stored, such as the video path of a finished ingest. An
// exception from a listener passes through the caller's transaction and fails the request or the
// ingest.
void EditorialService::rows_written(const std::string& segment_id, RowsChange change) {
  auto listeners = snapshot(listeners_);
  if (listeners.empty()) return;
  auto seg = repo_.segment(segment_id);
  if (!seg) return;
  const SegmentInfo info = segment_info(*seg);
  for (const auto& f : listeners) f(info, change);
}

SegmentRow EditorialService::segment_or_404(const std::string& id) {
  auto seg = repo_.segment(id);
  if (!seg) throw ApiError(404, "Segment not found");
  return *seg;
}

DocumentRow EditorialService::document_or_404(const std::string& id) {
  auto doc = repo_.document(id);
  if (!doc) throw ApiError(404, "Document not found");
  return *doc;
}

// Reads the segment again once the change is stored, so the client gets the new status and time
// stamp and not the values it was decided on.
json EditorialService::segment_answer(const std::string& id) {
  return json{{"ok", true}, {"segment", segment_to_json(segment_or_404(id))}};
}

json EditorialService::list_documents(const std::optional<std::string>& status) {
  std::optional<std::string> filter;
  // An empty status means no filter. A misspelt one is refused, since an empty list would look
  // like a valid answer.
  if (status && !status->empty()) {
    if (std::find(kDocumentStatuses.begin(), kDocumentStatuses.end(), *status) == kDocumentStatuses.end())
      throw ApiError(400, "Unknown document status: " + *status + " (known: ingesting, review, merging, complete)");
    filter = status;
  }
  json out = json::array();
  for (const auto& d : repo_.list_documents(filter)) out.push_back(document_to_json(d));
  return out;
}

json EditorialService::document(const std::string& id) { return document_to_json(document_or_404(id)); }

json EditorialService::segments(const std::string& document_id) {
  // Without this check an unknown document would give the same empty list as one that has no
  // segments.
  document_or_404(document_id);
  json out = json::array();
  for (const auto& s : repo_.segments(document_id)) out.push_back(segment_to_json(s));
  return out;
}

json EditorialService::claim(const std::string& segment_id, const std::optional<std::string>& editor_name) {
  std::string editor = checked_editor(editor_name);
  // One transaction decides: of editors claiming at once exactly one finds it available.
  repo_.db().transaction([&] {
    SegmentRow seg = segment_or_404(segment_id);
    // A held segment is refused even to the editor who holds it. The tests below give each known
    // status its own message, and the last one refuses whatever else the column may hold, so only
    // available gets through.
    if (is_held(seg)) throw ApiError(409, "Segment is already claimed by " + seg.claimed_by.value_or("another editor"));
    if (seg.status == "pending") throw ApiError(409, "Segment is not available yet: it is still being transcribed");
    if (seg.status == "reviewed") throw ApiError(409, "Segment is already reviewed");
    if (seg.status == "failed")
      throw ApiError(409, "Segment could not be transcribed: " + seg.error.value_or("unknown error"));
    if (seg.status != "available") throw ApiError(409, "Segment cannot be claimed (status: " + seg.status + ")");
    repo_.set_claim(segment_id, "claimed", editor);
  });
  return segment_answer(segment_id);
}

json EditorialService::release(const std::string& segment_id, const std::optional<std::string>& editor_name) {
  std::string editor = checked_editor(editor_name);
  repo_.db().transaction([&] {
    SegmentRow seg = segment_or_404(segment_id);
    if (!is_held(seg)) throw ApiError(409, "Segment is not claimed");
    // An absent claimed_by differs from every name, so it is refused here as well.
    if (seg.claimed_by != editor)
      throw ApiError(403, "Segment is claimed by " + seg.claimed_by.value_or("another editor"));
    // Only the claim is undone. Rows the editor has saved stay in the transcript, and the next
    // editor goes on from them.
    repo_.set_claim(segment_id, "available", std::nullopt);
  });
  return segment_answer(segment_id);
}

json EditorialService::start_review(const std::string& segment_id, const std::optional<std::string>& editor_name) {
  std::string editor = checked_editor(editor_name);
  repo_.db().transaction([&] {
    SegmentRow seg = segment_or_404(segment_id);
    if (seg.status == "reviewed") {
      // This return leaves only the lambda, so the caller still gets the segment as its answer.
      if (seg.reviewed_by == editor) return;  // reopening one's own review changes nothing
      throw ApiError(409, "Segment is already reviewed");
    }
    if (!is_held(seg)) throw ApiError(409, "Claim the segment before reviewing it");
    if (seg.claimed_by != editor)
      throw ApiError(403, "Segment is claimed by " + seg.claimed_by.value_or("another editor"));
    // Only the first call writes. Repeating it while already in_review changes nothing, not even
    // the time stamp.
    if (seg.status == "claimed") repo_.set_claim(segment_id, "in_review", editor);
  });
  return segment_answer(segment_id);
}

json EditorialService::save_edit(const std::string& segment_id, const json& body) {
  return store_review(segment_id, body, false);
}

json EditorialService::submit_review(const std::string& segment_id, const json& body) {
  return store_review(segment_id, body, true);
}

// Saving and submitting share this path, so the same checks apply to both. They differ only in
// whether the segment ends up reviewed or stays with its editor.
json EditorialService::store_review(const std::string& segment_id, const json& body, bool submit) {
  auto name = body.find("editor_name");
  if (name != body.end() && !name->is_string()) throw ApiError(400, "editor_name must be a text");
  std::string editor =
      checked_editor(name == body.end() ? std::nullopt : std::optional<std::string>(name->get<std::string>()));
  // Written out before the transaction: other writers wait only for the writing.
  const std::string text = dump(checked_rows(body, segment_or_404(segment_id).duration));
  repo_.db().transaction([&] {
    SegmentRow seg = segment_or_404(segment_id);
    // Tested on the row read inside the transaction, as the claim may have changed since the
    // duration was looked up above.
    check_editable(seg, editor);
    if (submit)
      repo_.set_reviewed(segment_id, editor, text);
    else
      repo_.set_transcript(segment_id, text, seg.status == "claimed" ? "in_review" : seg.status);
    rows_written(segment_id, RowsChange::Corrected);
  });
  return segment_answer(segment_id);
}

// The document is tested first, so after a merge even the reviewer is refused. Call this in the
// transaction that writes: merge sets its status in a transaction too, so an edit either comes
// before the merge or is turned away. A reviewed segment belongs to its reviewer, a held one to
// its claimer, and in any other status nobody may edit it.
void EditorialService::check_editable(const SegmentRow& seg, const std::string& editor) {
  DocumentRow doc = document_or_404(seg.document_id);
  if (doc.status == "merging" || doc.status == "complete")
    throw ApiError(409, "The document is already merged; its segments can no longer be changed");
  if (seg.status == "reviewed") {
    if (seg.reviewed_by != editor)
      throw ApiError(403, "Segment was reviewed by " + seg.reviewed_by.value_or("another editor"));
  } else if (is_held(seg)) {
    if (seg.claimed_by != editor)
      throw ApiError(403, "Segment is claimed by " + seg.claimed_by.value_or("another editor"));
  } else {
    throw ApiError(409, "Claim the segment before editing it");
  }
}

json EditorialService::rename_speaker(const std::string& segment_id, const json& body) {
  // Absent and wrong type are kept apart: a missing member gives nullopt, which the checks below
  // report as required, while a number or list is refused here.
  auto text = [&](const char* member) -> std::optional<std::string> {
    auto it = body.find(member);
    if (it == body.end()) return std::nullopt;
    if (!it->is_string()) throw ApiError(400, std::string(member) + " must be a text");
    return it->get<std::string>();
  };
  const std::string editor = checked_editor(text("editor_name"));
  const auto speaker = text("speaker");
  if (!speaker || speaker->empty()) throw ApiError(400, "speaker is required: the name or label the rows show");
  const std::string name = checked_speaker_name(text("name"));
  auto enroll = body.find("enroll");
  if (enroll != body.end() && !enroll->is_boolean()) throw ApiError(400, "enroll must be true or false");
  const bool learn = enroll != body.end() && enroll->get<bool>();

  std::string document_id;
  CastService::Renamed renamed = repo_.db().transaction([&] {
    SegmentRow seg = segment_or_404(segment_id);
    check_editable(seg, editor);
    document_id = seg.document_id;
    auto r = cast_.rename(seg.document_id, *speaker, name);
    // Thrown inside the transaction, so the refusal comes before the rename is committed. Without
    // learning, a rename that matches no voice is accepted and answers with an empty list of
    // voices.
    if (learn && r.labels.empty())
      throw ApiError(409, "No voice is known as " + *speaker + " in this document, so there is none to learn");
    // The rename is made for the document, so the ids can include segments other than the one
    // named in the request, and each is announced on its own.
    for (const auto& id : r.segments) rows_written(id, RowsChange::Corrected);
    return r;
  });
  json answer{{"ok", true},           {"speaker", *speaker},      {"name", name},      {"segments", renamed.segments},
              {"rows", renamed.rows}, {"voices", renamed.labels}, {"profile", nullptr}};
  // Learning starts after the transaction, from the labels the rename returned. If it throws, the
  // names in the transcripts stay changed.
  if (learn) {
    KnownSpeaker p = cast_.enroll(document_id, renamed.labels, name);
    answer["profile"] = json{{"id", p.profile_id}, {"name", p.name}};
  }
  return answer;
}

// Read from the watch settings at each call, so a new value applies to the next merge or
// placement. A transcript already merged keeps the overlap it was made with.
double EditorialService::overlap_seconds() { return watch_.settings().overlap_seconds; }

std::vector<editorial::SegmentTranscript> EditorialService::transcripts_of(const std::string& document_id) {
  std::vector<editorial::SegmentTranscript> parts;
  for (const auto& seg : repo_.segments(document_id)) {
    json rows = json::parse(seg.transcript, nullptr, false);
    // A transcript that cannot be parsed counts as having no rows. Its duration is still passed
    // on, so the segment keeps its stretch of the timeline.
    parts.push_back({seg.duration, rows.is_discarded() ? json::array() : rows});
  }
  return parts;
}

// A stored merge is used as it is; without one the segments are merged on the spot from their
// present rows and nothing is stored. Captions can therefore be previewed while editors are still
// at work.
TranscriptResult EditorialService::merged_of(const DocumentRow& doc) {
  if (doc.merged_transcript) {
    TranscriptResult r;
    r.segments = editorial::rows_of(*doc.merged_transcript);
    return r;
  }
  return editorial::merge_segments(transcripts_of(doc.id), overlap_seconds());
}

// Works in two steps. A short transaction checks the document and marks it merging, then the slow
// work runs outside it, so other writers don't wait for the files. The mark keeps out a second
// merge, edits and new files in the meantime.
json EditorialService::merge(const std::string& document_id) {
  repo_.db().transaction([&] {
    DocumentRow doc = document_or_404(document_id);
    if (doc.status == "complete") throw ApiError(409, "The document is already merged");
    if (doc.status == "merging") throw ApiError(409, "The document is being merged");
    if (doc.total_segments == 0) throw ApiError(409, "Cannot merge: the document has no segments yet");
    // With 3 of 5 segments reviewed the message says that 2 of 5 are not. Failed segments count as
    // not reviewed, so a single one blocks the merge.
    if (doc.reviewed_segments < doc.total_segments)
      throw ApiError(409, "Cannot merge: " + std::to_string(doc.total_segments - doc.reviewed_segments) + " of " +
                              std::to_string(doc.total_segments) + " segments are not reviewed yet");
    repo_.set_document_status(document_id, "merging");
  });
  try {
    DocumentRow doc = document_or_404(document_id);
    TranscriptResult merged = editorial::merge_segments(transcripts_of(document_id), overlap_seconds());
    merged.model_used = "editorial";
    // The listeners run before the old exports are removed and new ones written. An exception from
    // one lands in the catch below and ends the merge.
    for (const auto& f : snapshot(merge_listeners_)) f(document_info(doc));
    std::string dir = exports_dir(document_id);
    // Clears what an earlier attempt may have left, so the folder holds only the files of this
    // merge.
    remove_tree(dir);
    fs::create_directories(dir);
    std::string base = pipeline::safe_file_name(doc.name);
    merged.output_files = pipeline::write_outputs(dir, kExportFormats, base, merged, doc.name);
    json files = json::object();
    for (const auto& [fmt, name] : merged.output_files) files[fmt] = name;
    json rows = json::array();
    // Just these four members are stored for each merged row.
    for (const auto& s : merged.segments)
      rows.push_back(json{{"start", s.start}, {"end", s.end}, {"speaker", s.speaker}, {"text", s.text}});
    // Comes after the files are written, so a complete document already has its exports on disk.
    repo_.complete_document(document_id, dump(files), dump(rows));
    return json{{"export_files", files}, {"document", document(document_id)}};
  } catch (const std::exception& e) {
    // No export of a merge that did not happen stays behind.
    remove_tree(exports_dir(document_id));
    // The status has to be set back by hand, or the document would stay merging and refuse edits
    // and further merges until the next start.
    repo_.set_document_status(document_id, "review");
    if (is_disk_full(e)) throw ApiError(507, kNoSpace);
    throw ApiError(500, std::string("Merge failed: ") + e.what());
  }
}

// The name asked for must equal one of the stored export names exactly. A document not merged yet
// has no such names, so it gives the same 404 as a wrong name.
std::string EditorialService::export_path(const std::string& document_id, const std::string& file_name) {
  DocumentRow doc = document_or_404(document_id);
  json files = json::parse(doc.export_files, nullptr, false);
  // Only the document's own export names are served; they never hold a separator.
  if (files.is_object())
    for (const auto& [fmt, name] : files.items())
      if (name.is_string() && name.get<std::string>() == file_name) return exports_dir(document_id) + "/" + file_name;
  throw ApiError(404, "File not found");
}

CaptionFile EditorialService::captions(const std::string& document_id, const std::string& format) {
  if (format != "vtt" && format != "srt")
    throw ApiError(404, "Unknown caption format: " + format + " (known: vtt, srt)");
  DocumentRow doc = document_or_404(document_id);
  // Only complete documents pass, so merged_of takes the stored transcript and the captions do not
  // shift with later settings.
  if (doc.status != "complete") throw ApiError(409, "Document is not merged yet");
  auto options = editorial::caption_options_from_json(doc.caption_options ? json::parse(*doc.caption_options) : json());
  auto cues = editorial::build_cues(merged_of(doc).segments, options);
  // The text is rendered for each request from the stored caption options and is not written to
  // disk. It is separate from the srt file that the merge exports.
  return {pipeline::safe_file_name(doc.name) + "." + format,
          format == "vtt" ? editorial::render_vtt(cues) : editorial::render_srt(cues)};
}

// Places are matched to segments by position, so the durations must go in the same order as the
// spans. An unknown document has no spans and gives an empty list.
std::vector<SegmentPlace> EditorialService::placements(const std::string& document_id) {
  auto spans = repo_.spans(document_id);
  std::vector<double> durations;
  for (const auto& s : spans) durations.push_back(s.duration);
  auto places = editorial::place_segments(durations, overlap_seconds());
  std::vector<SegmentPlace> out;
  for (size_t k = 0; k < spans.size(); ++k)
    out.push_back({spans[k].id, spans[k].segment_index, places[k].offset, places[k].keep_from, places[k].keep_to});
  return out;
}

// The place is taken as the caller gives it. If a duration has changed since, placements must be
// asked again, or the rows land at old times.
std::vector<TimelineRow> EditorialService::timeline(const SegmentPlace& place) {
  auto seg = repo_.segment(place.segment_id);
  if (!seg) return {};
  std::vector<TimelineRow> out;
  for (auto& placed : editorial::place_rows({seg->duration, json::parse(seg->transcript, nullptr, false)},
                                            {place.offset, place.keep_from, place.keep_to}))
    out.push_back({seg->id, seg->segment_index, int64_t(placed.row), std::move(placed.at)});
  return out;
}

json EditorialService::preview_captions(const std::string& document_id, std::optional<long> max_cues) {
  DocumentRow doc = document_or_404(document_id);
  auto options = editorial::caption_options_from_json(doc.caption_options ? json::parse(*doc.caption_options) : json());
  auto cues = editorial::build_cues(merged_of(doc).segments, options);
  json list = json::array();
  // The limit shortens only the list; cue_count below still gives the total. With 40 cues and a
  // limit of 5, cues 1 to 5 are returned and the count is 40.
  for (size_t i = 0; i < cues.size() && (!max_cues || long(i) < *max_cues); ++i) {
    std::string text;
    for (const auto& line : cues[i].lines) text += (text.empty() ? "" : "\n") + line;
    list.push_back(json{{"index", i + 1}, {"start", cues[i].start}, {"end", cues[i].end}, {"text", text}});
  }
  return json{{"options", editorial::caption_options_to_json(options)}, {"cue_count", cues.size()}, {"cues", list}};
}

json EditorialService::generate_captions(const std::string& document_id, const json& options_in) {
  editorial::CaptionOptions options;
  try {
    // Options sent by a client are checked before the document is looked up or anything stored,
    // and bad ones become a 400.
    options = editorial::caption_options_from_json(options_in);
  } catch (const std::invalid_argument& e) {
    throw ApiError(400, e.what());
  }
  DocumentRow doc = document_or_404(document_id);
  if (doc.status != "complete") throw ApiError(409, "Document is not merged yet");
  // Storing the options is the lasting effect of this call. The file names in the answer are the
  // ones captions() gives when it renders with these options later.
  repo_.set_caption_options(document_id, dump(editorial::caption_options_to_json(options)));
  auto cues = editorial::build_cues(merged_of(doc).segments, options);
  std::string base = pipeline::safe_file_name(doc.name);
  return json{{"options", editorial::caption_options_to_json(options)},
              {"cue_count", cues.size()},
              {"files", json{{"vtt", base + ".vtt"}, {"srt", base + ".srt"}}}};
}

std::string EditorialService::video_path(const std::string& segment_id) {
  SegmentRow seg = segment_or_404(segment_id);
  if (!seg.has_video || !seg.video_path) throw ApiError(404, "This segment has no video");
  return *seg.video_path;
}

// Returns true when there is something new for the ingest worker to do. The lookup and the insert
// share one transaction, so a folder reported twice at once does not become two documents.
bool EditorialService::add_file(const std::string& folder, const std::string& file_name, const std::string& path,
                                int64_t size, int64_t mtime) {
  return repo_.db().transaction([&] {
    auto doc = repo_.document_by_folder(folder);
    if (doc && (doc->status == "merging" || doc->status == "complete")) return false;  // merged: the set is closed
    if (!doc) doc = repo_.insert_document(folder, folder);
    for (const auto& seg : repo_.segments(doc->id)) {
      if (seg.original_filename != file_name) continue;
      // A known file is taken up again only if it failed and its size or time has changed. A
      // failed file reported again unchanged stays failed, so it is not tried on every scan.
      if (seg.status != "failed" || (seg.source_size == size && seg.source_mtime == mtime)) return false;
      repo_.retry_segment(seg.id, size, mtime);
      return true;
    }
    repo_.insert_segment(doc->id, file_name, path, size, mtime);
    return true;
  });
}

void EditorialService::finish_ingest(const std::string& segment_id, const TranscriptResult& result, bool has_video,
                                     const std::optional<std::string>& video_path) {
  repo_.db().transaction([&] {
    auto seg = repo_.segment(segment_id);
    // Transcribing takes place outside this transaction, so the segment is looked at again. If it
    // is gone or no longer pending, the result is dropped and the cast stays untouched.
    if (!seg || seg->status != "pending") return;
    // One cast for the whole document: this segment's voices under the labels and names that
    // the earlier segments gave them.
    auto cast = cast_.cast_segment(seg->document_id, result);
    // The rows stored are those cast_segment returns, with the document's labels and names, and
    // not the raw result. The duration stored with them decides where later segments lie.
    repo_.finish_ingest(segment_id, result.duration, dump(cast.rows), has_video, video_path);
    rows_written(segment_id, RowsChange::Transcribed);
    // A name carried to other segments leaves them where they were.
    for (const auto& id : cast.renamed) rows_written(id, RowsChange::Corrected);
  });
}

// No listener is told, because a failure changes no transcript rows.
void EditorialService::fail_ingest(const std::string& segment_id, const std::string& reason) {
  repo_.fail_ingest(segment_id, reason);
}

}  // namespace qv
