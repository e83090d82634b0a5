/*
 * Maps documents, segments and cast voices between SQL rows and structs, and writes each change of
 * state they go through. Column tables pair an SQL expression with a struct member, so one table
 * serves both the select text and the reading of its result. Writes to a segment end in
 * touch_segment_document, which leads to refresh_document, where the document's status is worked
 * out again from its segments. The service often calls these writers inside a transaction of its
 * own, so their transactions nest within it.
 */
#include "editorial/editorial_repo.hh"

#include <cstring>

#include "core/ids.hh"
#include "db/query.hh"

namespace qv {
namespace {

// The document with its segment counts, in one query.
const Columns<DocumentRow> kDocument{
    {"d.id", &DocumentRow::id},
    {"d.name", &DocumentRow::name},
    {"d.folder", &DocumentRow::folder},
    {"d.status", &DocumentRow::status},
    {"d.export_files", &DocumentRow::export_files},
    {"d.caption_options", &DocumentRow::caption_options},
    {"d.merged_transcript", &DocumentRow::merged_transcript},
    {"d.created_at", &DocumentRow::created_at},
    {"d.updated_at", &DocumentRow::updated_at},
    {"d.completed_at", &DocumentRow::completed_at},
    {"(SELECT COUNT(*) FROM editorial_segments s WHERE s.document_id = d.id)", &DocumentRow::total_segments},
    {"(SELECT COUNT(*) FROM editorial_segments s WHERE s.document_id = d.id AND s.status = 'reviewed')",
     &DocumentRow::reviewed_segments},
    {"(SELECT COUNT(*) FROM editorial_segments s WHERE s.document_id = d.id AND s.status = 'failed')",
     &DocumentRow::failed_segments},
    {"(SELECT COUNT(*) FROM editorial_segments s WHERE s.document_id = d.id AND s.status = 'pending')",
     &DocumentRow::pending_segments},
};

// The column table refers to the table as d, so the clause passed in must use that alias too. It
// becomes SQL text as it stands; values belong in placeholders and are bound by the caller.
std::string documents_where(std::string_view rest) {
  return kDocument.select("FROM editorial_documents d " + std::string(rest));
}

const Columns<SegmentRow> kSegment{
    {"id", &SegmentRow::id},
    {"document_id", &SegmentRow::document_id},
    {"segment_index", &SegmentRow::segment_index},
    {"original_filename", &SegmentRow::original_filename},
    {"source_path", &SegmentRow::source_path},
    {"source_size", &SegmentRow::source_size},
    {"source_mtime", &SegmentRow::source_mtime},
    {"status", &SegmentRow::status},
    {"claimed_by", &SegmentRow::claimed_by},
    {"reviewed_by", &SegmentRow::reviewed_by},
    {"has_video", &SegmentRow::has_video},
    {"video_path", &SegmentRow::video_path},
    {"duration", &SegmentRow::duration},
    {"error", &SegmentRow::error},
    {"transcript", &SegmentRow::transcript},
    {"created_at", &SegmentRow::created_at},
    {"updated_at", &SegmentRow::updated_at},
};

std::string segments_where(std::string_view rest) {
  return kSegment.select("FROM editorial_segments " + std::string(rest));
}

// Turns a stored blob back into the floats that store_cast wrote, in the machine's own byte order.
// Bytes that don't fill a whole float are dropped: 10 bytes give 2 floats. The copy avoids reading
// floats from a buffer that may not be aligned for them.
std::vector<float> floats_of(const std::vector<unsigned char>& b) {
  std::vector<float> out(b.size() / sizeof(float));
  if (!out.empty()) std::memcpy(out.data(), b.data(), out.size() * sizeof(float));
  return out;
}

const Columns<editorial::CastVoice> kCastVoice{
    {"label", &editorial::CastVoice::label},
    {"name", &editorial::CastVoice::name},
    {"voice", &editorial::CastVoice::voice, floats_of},
    {"seconds", &editorial::CastVoice::seconds},
};

// Parsing runs without exceptions, so a column holding broken JSON yields the fallback and does
// not fail the whole answer. Valid JSON of another type than the fallback is passed through
// unchanged.
json parsed_or(const std::optional<std::string>& text, json fallback) {
  if (!text) return fallback;
  json j = json::parse(*text, nullptr, false);
  return j.is_discarded() ? fallback : j;
}

json opt_text_json(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

}  // namespace

// The watch folder, caption options, merged transcript and pending count are left out of this
// answer. An absent completed_at appears as null, so the member is there in every state.
json document_to_json(const DocumentRow& d) {
  return json{{"id", d.id},
              {"name", d.name},
              {"status", d.status},
              {"total_segments", d.total_segments},
              {"reviewed_segments", d.reviewed_segments},
              {"failed_segments", d.failed_segments},
              {"created_at", d.created_at},
              {"updated_at", d.updated_at},
              {"completed_at", opt_text_json(d.completed_at)},
              {"export_files", parsed_or(d.export_files, json::object())}};
}

// The source and video paths on disk are not part of the answer; has_video alone tells a client
// that there is a playback copy. The stored transcript text is parsed, so it is sent as a list and
// not as a string.
json segment_to_json(const SegmentRow& s) {
  return json{{"id", s.id},
              {"document_id", s.document_id},
              {"segment_index", s.segment_index},
              {"original_filename", s.original_filename},
              {"status", s.status},
              {"claimed_by", opt_text_json(s.claimed_by)},
              {"reviewed_by", opt_text_json(s.reviewed_by)},
              {"has_video", s.has_video},
              {"duration", s.duration},
              {"error", opt_text_json(s.error)},
              {"transcript_segments", parsed_or(s.transcript, json::array())},
              {"created_at", s.created_at},
              {"updated_at", s.updated_at}};
}

// ?1 stands in the clause twice but is bound once. Without a status it is NULL, the first test
// holds and every document is returned.
std::vector<DocumentRow> EditorialRepo::list_documents(const std::optional<std::string>& status) {
  return all_rows(db_, documents_where("WHERE ?1 IS NULL OR d.status = ?1 ORDER BY d.seq DESC"), kDocument, status);
}

std::vector<DocumentInfo> EditorialRepo::document_infos() {
  static const Columns<DocumentInfo> kInfo{
      {"id", &DocumentInfo::id}, {"name", &DocumentInfo::name}, {"status", &DocumentInfo::status}};
  return all_rows(db_, kInfo.select("FROM editorial_documents ORDER BY seq DESC"), kInfo);
}

std::optional<DocumentRow> EditorialRepo::document(const std::string& id) {
  return first_row(db_, documents_where("WHERE d.id = ?"), kDocument, id);
}

std::optional<DocumentRow> EditorialRepo::document_by_folder(const std::string& folder) {
  return first_row(db_, documents_where("WHERE d.folder = ?"), kDocument, folder);
}

// Reading the new row back in the same transaction fills in the column defaults and the segment
// counts, which are 0 here. The document starts as ingesting although it has no segment yet;
// refresh_document would call such a document review.
DocumentRow EditorialRepo::insert_document(const std::string& name, const std::string& folder) {
  return db_.transaction([&] {
    std::string id = new_id(), now = now_iso8601();
    run(db_,
        "INSERT INTO editorial_documents (id, name, folder, status, created_at, updated_at) "
        "VALUES (?, ?, ?, 'ingesting', ?, ?)",
        id, name, folder, now, now);
    return *document(id);
  });
}

// The CASE takes its first match, so merging and complete stay whatever the segments say.
// Otherwise one pending segment among three makes the document ingesting, while two available and
// one failed make it review, since a failed segment is no longer waited for.
void EditorialRepo::refresh_document(const std::string& id) {
  run(db_,
      "UPDATE editorial_documents SET updated_at = ?, status = CASE "
      "WHEN status IN ('merging', 'complete') THEN status "
      "WHEN EXISTS (SELECT 1 FROM editorial_segments s WHERE s.document_id = editorial_documents.id "
      "AND s.status = 'pending') THEN 'ingesting' ELSE 'review' END WHERE id = ?",
      now_iso8601(), id);
}

// Sets the status unconditionally. A document leaves merging this way when a merge fails, because
// refresh_document keeps that status.
void EditorialRepo::set_document_status(const std::string& id, const std::string& status) {
  run(db_, "UPDATE editorial_documents SET status = ?, updated_at = ? WHERE id = ?", status, now_iso8601(), id);
}

// One statement writes status, file names and merged rows together, so no reader finds a complete
// document without its transcript. Both time stamps share one reading of the clock.
void EditorialRepo::complete_document(const std::string& id, const std::string& export_files,
                                      const std::string& merged) {
  std::string now = now_iso8601();
  run(db_,
      "UPDATE editorial_documents SET status = 'complete', export_files = ?, merged_transcript = ?, "
      "completed_at = ?, updated_at = ? WHERE id = ?",
      export_files, merged, now, now, id);
}

void EditorialRepo::set_caption_options(const std::string& id, const std::string& options) {
  run(db_, "UPDATE editorial_documents SET caption_options = ?, updated_at = ? WHERE id = ?", options, now_iso8601(),
      id);
}

// Review is the status a merge can be asked for again from; a document left in merging would
// refuse both merging and editing.
void EditorialRepo::reopen_interrupted_merges() {
  run(db_, "UPDATE editorial_documents SET status = 'review', updated_at = ? WHERE status = 'merging'", now_iso8601());
}

std::vector<SegmentRow> EditorialRepo::segments(const std::string& document_id) {
  return all_rows(db_, segments_where("WHERE document_id = ? ORDER BY segment_index"), kSegment, document_id);
}

std::vector<EditorialRepo::Span> EditorialRepo::spans(const std::string& document_id) {
  static const Columns<Span> kSpan{
      {"id", &Span::id}, {"segment_index", &Span::segment_index}, {"duration", &Span::duration}};
  return all_rows(db_, kSpan.select("FROM editorial_segments WHERE document_id = ? ORDER BY segment_index"), kSpan,
                  document_id);
}

std::optional<SegmentRow> EditorialRepo::segment(const std::string& id) {
  return first_row(db_, segments_where("WHERE id = ?"), kSegment, id);
}

// The segment goes in with index -1 as a placeholder, since its place is known only once it is
// compared with the others. The row returned is read after the renumbering and carries the final
// index.
SegmentRow EditorialRepo::insert_segment(const std::string& document_id, const std::string& original_filename,
                                         const std::string& source_path, int64_t size, int64_t mtime) {
  return db_.transaction([&] {
    std::string id = new_id(), now = now_iso8601();
    run(db_,
        "INSERT INTO editorial_segments (id, document_id, segment_index, original_filename, source_path, "
        "source_size, source_mtime, status, created_at, updated_at) VALUES (?, ?, -1, ?, ?, ?, ?, 'pending', ?, ?)",
        id, document_id, original_filename, source_path, size, mtime, now, now);
    // File-name order, whenever the file arrived.
    run(db_,
        "UPDATE editorial_segments SET segment_index = (SELECT COUNT(*) FROM editorial_segments o "
        "WHERE o.document_id = editorial_segments.document_id "
        "AND o.original_filename < editorial_segments.original_filename) WHERE document_id = ?",
        document_id);
    // The new segment is pending, so this puts a document that was in review back to ingesting.
    refresh_document(document_id);
    return *segment(id);
  });
}

std::vector<std::string> EditorialRepo::pending_segment_ids() {
  return all_rows(db_,
                  "SELECT s.id FROM editorial_segments s JOIN editorial_documents d ON d.id = s.document_id "
                  "WHERE s.status = 'pending' ORDER BY d.seq, s.segment_index",
                  value<std::string>);
}

// Each change of a segment also refreshes its document, in one transaction so that no reader
// sees the segment changed and its document not.
void EditorialRepo::retry_segment(const std::string& id, int64_t size, int64_t mtime) {
  // The status test in the WHERE clause makes this a no-op for a segment that is not failed. The
  // new size and time are stored so that the next report of the same file is recognised as already
  // tried.
  db_.transaction([&] {
    run(db_,
        "UPDATE editorial_segments SET status = 'pending', error = NULL, source_size = ?, source_mtime = ?, "
        "updated_at = ? WHERE id = ? AND status = 'failed'",
        size, mtime, now_iso8601(), id);
    touch_segment_document(id);
  });
}

void EditorialRepo::finish_ingest(const std::string& id, double duration, const std::string& transcript, bool has_video,
                                  const std::optional<std::string>& video_path) {
  // Only a pending segment is finished, so a late result cannot overwrite rows an editor already
  // works on. When this was the last pending segment, the refresh moves its document from
  // ingesting to review.
  db_.transaction([&] {
    run(db_,
        "UPDATE editorial_segments SET status = 'available', duration = ?, transcript = ?, has_video = ?, "
        "video_path = ?, error = NULL, updated_at = ? WHERE id = ? AND status = 'pending'",
        duration, transcript, has_video, video_path, now_iso8601(), id);
    touch_segment_document(id);
  });
}

void EditorialRepo::fail_ingest(const std::string& id, const std::string& error) {
  // The stored transcript is left alone; only the status and the reason change. A failed segment
  // is no longer pending, so it does not hold its document in ingesting.
  db_.transaction([&] {
    run(db_,
        "UPDATE editorial_segments SET status = 'failed', error = ?, updated_at = ? WHERE id = ? AND status = "
        "'pending'",
        error, now_iso8601(), id);
    touch_segment_document(id);
  });
}

void EditorialRepo::set_claim(const std::string& id, const std::string& status,
                              const std::optional<std::string>& claimed_by) {
  // No check is made here on who holds the segment: the caller decides that in the surrounding
  // transaction. An absent name is stored as NULL, which is how a claim is given up.
  db_.transaction([&] {
    run(db_, "UPDATE editorial_segments SET status = ?, claimed_by = ?, updated_at = ? WHERE id = ?", status,
        claimed_by, now_iso8601(), id);
    touch_segment_document(id);
  });
}

void EditorialRepo::set_transcript(const std::string& id, const std::string& transcript, const std::string& status) {
  // The claim stays as it was, so an editor who saves keeps holding the segment.
  db_.transaction([&] {
    run(db_, "UPDATE editorial_segments SET transcript = ?, status = ?, updated_at = ? WHERE id = ?", transcript,
        status, now_iso8601(), id);
    touch_segment_document(id);
  });
}

void EditorialRepo::set_reviewed(const std::string& id, const std::string& reviewer, const std::string& transcript) {
  // Submitting moves the editor's name from the claim to reviewed_by. From then on the right to
  // edit hangs on reviewed_by, as claimed_by is NULL.
  db_.transaction([&] {
    run(db_,
        "UPDATE editorial_segments SET status = 'reviewed', reviewed_by = ?, claimed_by = NULL, transcript = ?, "
        "updated_at = ? WHERE id = ?",
        reviewer, transcript, now_iso8601(), id);
    touch_segment_document(id);
  });
}

std::vector<editorial::CastVoice> EditorialRepo::cast(const std::string& document_id) {
  return all_rows(db_, kCastVoice.select("FROM editorial_voices WHERE document_id = ? ORDER BY position"), kCastVoice,
                  document_id);
}

// The old cast is deleted and the new one written whole, under one lock. The position is the index
// in the vector, and cast() sorts by it, so the order survives the round trip. Each voice is
// stored as the raw bytes of its floats, which floats_of reads back.
void EditorialRepo::store_cast(const std::string& document_id, const std::vector<editorial::CastVoice>& cast) {
  auto l = db_.lock();
  run(db_, "DELETE FROM editorial_voices WHERE document_id = ?", document_id);
  for (size_t i = 0; i < cast.size(); ++i)
    run(db_,
        "INSERT INTO editorial_voices (document_id, position, label, name, voice, seconds) VALUES (?, ?, ?, ?, ?, ?)",
        document_id, int64_t(i), cast[i].label, cast[i].name,
        Blob{cast[i].voice.data(), cast[i].voice.size() * sizeof(float)}, cast[i].seconds);
}

// Must run after the segment's own update, as the refresh counts the segments as they stand then.
// An id that matches no segment changes nothing.
void EditorialRepo::touch_segment_document(const std::string& segment_id) {
  if (auto document_id =
          first_row(db_, "SELECT document_id FROM editorial_segments WHERE id = ?", value<std::string>, segment_id))
    refresh_document(*document_id);
}

}  // namespace qv
