// The face of the editorial domain: documents made of a watch folder's sub-folders, the segments
// that editors claim and correct (one cast of speakers across them), and the merged transcript. Other domains read it
// here as typed records, never through its rows or its stored JSON.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/pipeline.hh"

namespace qv {

class CastService;
class Database;
class EditorialRepo;
class EditorialService;
class IngestWorker;
class Router;
class SpeakersDomain;
class WatchDomain;
struct ServerOptions;

// A document as other domains see it.
struct DocumentInfo {
  std::string id;
  std::string name;
  std::string status;  // ingesting, review, merging or complete (merged)
};

// A segment as other domains see it.
struct SegmentInfo {
  std::string id;
  std::string document_id;
  std::string source_path;                // the recording it was transcribed from
  std::optional<std::string> video_path;  // its playback copy, when it has a picture
};

// Where a segment lies on its document's timeline, which the durations of the document's segments
// alone decide: it begins offset seconds in, and of its own times it keeps [keep_from, keep_to),
// the rest of each overlap being a neighbour's.
struct SegmentPlace {
  std::string segment_id;
  int64_t segment_index = 0;
  double offset = 0, keep_from = 0, keep_to = 0;
  bool operator==(const SegmentPlace&) const = default;
};

// One row of a segment's transcript on its document's timeline: what a search finds. A moment
// said in the overlap of two segments is in both their transcripts; it is placed once, with the
// segment whose side of the overlap holds the row's middle.
struct TimelineRow {
  std::string segment_id;
  int64_t segment_index = 0;
  int64_t row_index = 0;  // its place in the segment's transcript
  Segment row;            // times in seconds into the whole document
};

struct CaptionFile {
  std::string name;
  std::string text;
};

class EditorialDomain {
 public:
  // A segment's voices are named after the stored speakers they are taken for.
  EditorialDomain(Router& router, Database& db, Pipeline& pipeline, WatchDomain& watch, SpeakersDomain& speakers,
                  const ServerOptions& opts);
  ~EditorialDomain();

  // Takes up merges and ingests an earlier run left; stop cancels an ingest under way.
  void start();
  void stop();

  std::vector<DocumentInfo> documents();
  std::optional<DocumentInfo> document(const std::string& id);
  std::optional<SegmentInfo> segment(const std::string& id);
  // The document's merged, corrected transcript, times across the whole recording; none when the
  // document is unknown or not merged yet.
  std::optional<std::vector<Segment>> merged_transcript(const std::string& document_id);
  // The document's segments in order, each where it lies (none for an unknown document).
  std::vector<SegmentPlace> placements(const std::string& document_id);
  // A segment's rows, merged or not, placed as place says (none for an unknown segment).
  std::vector<TimelineRow> timeline(const SegmentPlace& place);
  // The playback copies of the document's segments, in order (segments without one left out).
  std::vector<SegmentInfo> videos(const std::string& document_id);
  // The length in seconds of the document's segments together (0 while none is transcribed): no
  // moment of its recording lies later.
  double recorded_seconds(const std::string& document_id);
  // "vtt" or "srt" of the merged transcript (ApiError 404 unknown, 409 not merged).
  CaptionFile captions(const std::string& document_id, const std::string& format);

  // Called inside the transaction that wrote a segment's transcript rows: an editor's correction
  // (a save or a review) or its transcription (an ingest), which may also have changed its
  // duration and with it the place of every later segment's rows on the document's timeline.
  enum class RowsChange { Corrected, Transcribed };
  using RowsListener = std::function<void(const SegmentInfo&, RowsChange)>;
  void on_rows_changed(RowsListener listener);
  using SegmentListener = std::function<void(const SegmentInfo&)>;
  // Called on the ingest thread once a segment is transcribed and its playback copy made, before
  // it becomes available. A listener that fails is logged; the ingest goes on.
  void on_ingested(SegmentListener listener);
  // Called on the merging thread once a document's segments are merged into one transcript,
  // before it and its files are stored. A listener that throws fails the merge.
  using DocumentListener = std::function<void(const DocumentInfo&)>;
  void on_merging(DocumentListener listener);

  // Its parts, for its demo and the tests.
  EditorialRepo& repo() { return *repo_; }
  EditorialService& service() { return *service_; }
  IngestWorker& ingest() { return *ingest_; }

 private:
  void register_routes(Router& router);

  std::unique_ptr<EditorialRepo> repo_;
  std::unique_ptr<CastService> cast_;
  std::unique_ptr<EditorialService> service_;
  std::unique_ptr<IngestWorker> ingest_;
};

}  // namespace qv
