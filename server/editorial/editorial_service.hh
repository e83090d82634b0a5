// The rules of the editorial workflow: who may claim, review and release a segment, when a
// document merges, and what it exports. Every write of a segment's transcript rows goes through
// this service (ingest, saving, submitting), so a listener sees each one.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hh"
#include "editorial/editorial.hh"
#include "editorial/editorial_repo.hh"
#include "editorial/merge.hh"

namespace qv {

class CastService;
class WatchConfig;

class EditorialService {
 public:
  // The overlap between segments is the watch folder's; exports go under data_dir.
  EditorialService(EditorialRepo& repo, CastService& cast, WatchConfig& watch, std::string data_dir);

  // Reads (ApiError 404 for an unknown id, 400 for an unknown status).
  json list_documents(const std::optional<std::string>& status);
  json document(const std::string& id);
  json segments(const std::string& document_id);

  // The claim workflow. editor_name is used exactly as sent; a blank one is refused.
  json claim(const std::string& segment_id, const std::optional<std::string>& editor_name);
  json release(const std::string& segment_id, const std::optional<std::string>& editor_name);
  json start_review(const std::string& segment_id, const std::optional<std::string>& editor_name);
  // body: {"editor_name": …, "segments": [TranscriptSegment, …]}
  json save_edit(const std::string& segment_id, const json& body);
  json submit_review(const std::string& segment_id, const json& body);
  // body: {"editor_name", "speaker": as the rows show it, "name", "enroll": true to teach the
  // stored profile of that name the voice}. The name reaches the rows of every segment of the
  // document not reviewed yet, and the voice keeps it in later segments.
  json rename_speaker(const std::string& segment_id, const json& body);

  // Merging and what comes of it.
  json merge(const std::string& document_id);
  std::string export_path(const std::string& document_id, const std::string& file_name);
  CaptionFile captions(const std::string& document_id, const std::string& format);
  std::vector<SegmentPlace> placements(const std::string& document_id);
  std::vector<TimelineRow> timeline(const SegmentPlace& place);
  json preview_captions(const std::string& document_id, std::optional<long> max_cues);
  json generate_captions(const std::string& document_id, const json& options);
  // The playback copy of a segment's video (ApiError 404 when it has none).
  std::string video_path(const std::string& segment_id);

  // From the watch folder: a file of a document's sub-folder. Adds the document and the
  // segment when new; a failed segment whose file changed is tried again. True when a segment
  // now waits to be transcribed.
  bool add_file(const std::string& folder, const std::string& file_name, const std::string& path, int64_t size,
                int64_t mtime);
  // From the ingest worker.
  void finish_ingest(const std::string& segment_id, const TranscriptResult& result, bool has_video,
                     const std::optional<std::string>& video_path);
  void fail_ingest(const std::string& segment_id, const std::string& reason);

  // See EditorialDomain.
  using SegmentListener = EditorialDomain::SegmentListener;
  using RowsListener = EditorialDomain::RowsListener;
  using RowsChange = EditorialDomain::RowsChange;
  void on_rows_changed(RowsListener listener);
  void on_ingested(SegmentListener listener);
  void ingested(const SegmentRow& segment);
  using DocumentListener = EditorialDomain::DocumentListener;
  void on_merging(DocumentListener listener);

  EditorialRepo& repo() { return repo_; }
  std::string exports_dir(const std::string& document_id) const;

 private:
  SegmentRow segment_or_404(const std::string& id);
  DocumentRow document_or_404(const std::string& id);
  json segment_answer(const std::string& id);
  json store_review(const std::string& segment_id, const json& body, bool submit);
  // Refuses (ApiError) an editor who may not change the segment's rows now.
  void check_editable(const SegmentRow& seg, const std::string& editor);
  void rows_written(const std::string& segment_id, RowsChange change);
  std::vector<editorial::SegmentTranscript> transcripts_of(const std::string& document_id);
  TranscriptResult merged_of(const DocumentRow& doc);
  double overlap_seconds();

  EditorialRepo& repo_;
  CastService& cast_;
  WatchConfig& watch_;
  std::string data_dir_;
  // A copy taken under the lock, so that listeners run without it.
  template <class Listener>
  std::vector<Listener> snapshot(const std::vector<Listener>& list) {
    std::lock_guard l(listeners_mu_);
    return list;
  }
  std::mutex listeners_mu_;
  std::vector<RowsListener> listeners_;
  std::vector<SegmentListener> ingest_listeners_;
  std::vector<DocumentListener> merge_listeners_;
};

// What other domains see of a document and a segment.
DocumentInfo document_info(const DocumentRow& d);
SegmentInfo segment_info(const SegmentRow& s);

}  // namespace qv
