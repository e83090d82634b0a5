// Editorial documents and their segments as rows. The rules (who may claim, when a document
// merges) live in the editorial service; this file only reads and writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hh"
#include "core/json.hh"
#include "db/database.hh"
#include "editorial/cast.hh"
#include "editorial/editorial.hh"

namespace qv {

struct DocumentRow {
  std::string id;
  std::string name;
  std::string folder;  // the watch-folder sub-folder it came from
  std::string status;
  std::string export_files = "{}";               // JSON object, format -> file name
  std::optional<std::string> caption_options;    // JSON object
  std::optional<std::string> merged_transcript;  // JSON array of rows
  std::string created_at, updated_at;
  std::optional<std::string> completed_at;
  int64_t total_segments = 0, reviewed_segments = 0, failed_segments = 0, pending_segments = 0;
};

struct SegmentRow {
  std::string id;
  std::string document_id;
  int64_t segment_index = 0;
  std::string original_filename;
  std::string source_path;
  int64_t source_size = 0, source_mtime = 0;
  std::string status;
  std::optional<std::string> claimed_by, reviewed_by;
  bool has_video = false;
  std::optional<std::string> video_path;
  double duration = 0;
  std::optional<std::string> error;
  std::string transcript = "[]";  // JSON array of TranscriptSegment records
  std::string created_at, updated_at;
};

json document_to_json(const DocumentRow& d);
json segment_to_json(const SegmentRow& s);

class EditorialRepo {
 public:
  explicit EditorialRepo(Database& db) : db_(db) {}
  Database& db() { return db_; }

  std::vector<DocumentRow> list_documents(const std::optional<std::string>& status = std::nullopt);
  // Every document as other domains see it, newest first, without reading what it holds.
  std::vector<DocumentInfo> document_infos();
  std::optional<DocumentRow> document(const std::string& id);
  std::optional<DocumentRow> document_by_folder(const std::string& folder);
  DocumentRow insert_document(const std::string& name, const std::string& folder);
  // Status from the segments (ingesting while any is pending, else review), unless the document
  // is merging or complete; also stamps updated_at.
  void refresh_document(const std::string& id);
  void set_document_status(const std::string& id, const std::string& status);
  void complete_document(const std::string& id, const std::string& export_files, const std::string& merged);
  void set_caption_options(const std::string& id, const std::string& options);
  // Documents left "merging" by a server that stopped mid-merge go back to review.
  void reopen_interrupted_merges();

  std::vector<SegmentRow> segments(const std::string& document_id);
  // The same in order with only what places them on the timeline, their transcripts unread.
  struct Span {
    std::string id;
    int64_t segment_index = 0;
    double duration = 0;
  };
  std::vector<Span> spans(const std::string& document_id);
  std::optional<SegmentRow> segment(const std::string& id);
  // Adds a pending segment and renumbers the document's segments in file-name order.
  SegmentRow insert_segment(const std::string& document_id, const std::string& original_filename,
                            const std::string& source_path, int64_t size, int64_t mtime);
  // Pending segments, oldest document first, in document order.
  std::vector<std::string> pending_segment_ids();
  // A failed segment whose file was replaced goes back to pending.
  void retry_segment(const std::string& id, int64_t size, int64_t mtime);
  void finish_ingest(const std::string& id, double duration, const std::string& transcript, bool has_video,
                     const std::optional<std::string>& video_path);
  void fail_ingest(const std::string& id, const std::string& error);
  void set_claim(const std::string& id, const std::string& status, const std::optional<std::string>& claimed_by);
  void set_transcript(const std::string& id, const std::string& transcript, const std::string& status);
  void set_reviewed(const std::string& id, const std::string& reviewer, const std::string& transcript);

  // The document's cast, in the order it was heard; stored whole (call inside a transaction).
  std::vector<editorial::CastVoice> cast(const std::string& document_id);
  void store_cast(const std::string& document_id, const std::vector<editorial::CastVoice>& cast);

 private:
  void touch_segment_document(const std::string& segment_id);
  Database& db_;
};

}  // namespace qv
