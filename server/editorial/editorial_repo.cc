#include "editorial/editorial_repo.hh"

#include <glib.h>

namespace qv {
namespace {

// The document with its segment counts, in one query.
constexpr const char* kDocumentSelect =
    "SELECT d.id, d.name, d.folder, d.status, d.export_files, d.caption_options, d.merged_transcript, "
    "d.created_at, d.updated_at, d.completed_at, "
    "(SELECT COUNT(*) FROM editorial_segments s WHERE s.document_id = d.id), "
    "(SELECT COUNT(*) FROM editorial_segments s WHERE s.document_id = d.id AND s.status = 'reviewed'), "
    "(SELECT COUNT(*) FROM editorial_segments s WHERE s.document_id = d.id AND s.status = 'failed'), "
    "(SELECT COUNT(*) FROM editorial_segments s WHERE s.document_id = d.id AND s.status = 'pending') "
    "FROM editorial_documents d ";

DocumentRow read_document(const Stmt& st) {
  DocumentRow d;
  d.id = st.text(0);
  d.name = st.text(1);
  d.folder = st.text(2);
  d.status = st.text(3);
  d.export_files = st.text(4);
  d.caption_options = st.opt_text(5);
  d.merged_transcript = st.opt_text(6);
  d.created_at = st.text(7);
  d.updated_at = st.text(8);
  d.completed_at = st.opt_text(9);
  d.total_segments = st.integer(10);
  d.reviewed_segments = st.integer(11);
  d.failed_segments = st.integer(12);
  d.pending_segments = st.integer(13);
  return d;
}

constexpr const char* kSegmentSelect =
    "SELECT id, document_id, segment_index, original_filename, source_path, source_size, source_mtime, status, "
    "claimed_by, reviewed_by, has_video, video_path, duration, error, transcript, created_at, updated_at "
    "FROM editorial_segments ";

SegmentRow read_segment(const Stmt& st) {
  SegmentRow s;
  s.id = st.text(0);
  s.document_id = st.text(1);
  s.segment_index = st.integer(2);
  s.original_filename = st.text(3);
  s.source_path = st.text(4);
  s.source_size = st.integer(5);
  s.source_mtime = st.integer(6);
  s.status = st.text(7);
  s.claimed_by = st.opt_text(8);
  s.reviewed_by = st.opt_text(9);
  s.has_video = st.integer(10) != 0;
  s.video_path = st.opt_text(11);
  s.duration = st.real(12);
  s.error = st.opt_text(13);
  s.transcript = st.text(14);
  s.created_at = st.text(15);
  s.updated_at = st.text(16);
  return s;
}

std::string new_id() {
  char* uuid = g_uuid_string_random();
  std::string id = uuid;
  g_free(uuid);
  return id;
}

json parsed_or(const std::optional<std::string>& text, json fallback) {
  if (!text) return fallback;
  json j = json::parse(*text, nullptr, false);
  return j.is_discarded() ? fallback : j;
}

json opt_text_json(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

}  // namespace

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

std::vector<DocumentRow> EditorialRepo::list_documents(const std::optional<std::string>& status) {
  auto l = db_.lock();
  Stmt st(db_.raw(), std::string(kDocumentSelect) + (status ? "WHERE d.status = ? " : "") + "ORDER BY d.seq DESC");
  if (status) st.bind(1, *status);
  std::vector<DocumentRow> out;
  while (st.step()) out.push_back(read_document(st));
  return out;
}

std::optional<DocumentRow> EditorialRepo::document(const std::string& id) {
  auto l = db_.lock();
  Stmt st(db_.raw(), std::string(kDocumentSelect) + "WHERE d.id = ?");
  st.bind(1, id);
  if (!st.step()) return std::nullopt;
  return read_document(st);
}

std::optional<DocumentRow> EditorialRepo::document_by_folder(const std::string& folder) {
  auto l = db_.lock();
  Stmt st(db_.raw(), std::string(kDocumentSelect) + "WHERE d.folder = ?");
  st.bind(1, folder);
  if (!st.step()) return std::nullopt;
  return read_document(st);
}

DocumentRow EditorialRepo::insert_document(const std::string& name, const std::string& folder) {
  auto l = db_.lock();
  std::string id = new_id(), now = now_iso8601();
  Stmt st(db_.raw(),
          "INSERT INTO editorial_documents (id, name, folder, status, created_at, updated_at) "
          "VALUES (?, ?, ?, 'ingesting', ?, ?)");
  st.bind(1, id).bind(2, name).bind(3, folder).bind(4, now).bind(5, now).run();
  return *document(id);
}

void EditorialRepo::refresh_document(const std::string& id) {
  auto l = db_.lock();
  Stmt st(db_.raw(),
          "UPDATE editorial_documents SET updated_at = ?, status = CASE "
          "WHEN status IN ('merging', 'complete') THEN status "
          "WHEN EXISTS (SELECT 1 FROM editorial_segments s WHERE s.document_id = editorial_documents.id "
          "AND s.status = 'pending') THEN 'ingesting' ELSE 'review' END WHERE id = ?");
  st.bind(1, now_iso8601()).bind(2, id).run();
}

void EditorialRepo::set_document_status(const std::string& id, const std::string& status) {
  auto l = db_.lock();
  Stmt st(db_.raw(), "UPDATE editorial_documents SET status = ?, updated_at = ? WHERE id = ?");
  st.bind(1, status).bind(2, now_iso8601()).bind(3, id).run();
}

void EditorialRepo::complete_document(const std::string& id, const std::string& export_files,
                                      const std::string& merged) {
  auto l = db_.lock();
  std::string now = now_iso8601();
  Stmt st(db_.raw(),
          "UPDATE editorial_documents SET status = 'complete', export_files = ?, merged_transcript = ?, "
          "completed_at = ?, updated_at = ? WHERE id = ?");
  st.bind(1, export_files).bind(2, merged).bind(3, now).bind(4, now).bind(5, id).run();
}

void EditorialRepo::set_caption_options(const std::string& id, const std::string& options) {
  auto l = db_.lock();
  Stmt st(db_.raw(), "UPDATE editorial_documents SET caption_options = ?, updated_at = ? WHERE id = ?");
  st.bind(1, options).bind(2, now_iso8601()).bind(3, id).run();
}

void EditorialRepo::reopen_interrupted_merges() {
  auto l = db_.lock();
  Stmt st(db_.raw(), "UPDATE editorial_documents SET status = 'review', updated_at = ? WHERE status = 'merging'");
  st.bind(1, now_iso8601()).run();
}

std::vector<SegmentRow> EditorialRepo::segments(const std::string& document_id) {
  auto l = db_.lock();
  Stmt st(db_.raw(), std::string(kSegmentSelect) + "WHERE document_id = ? ORDER BY segment_index");
  st.bind(1, document_id);
  std::vector<SegmentRow> out;
  while (st.step()) out.push_back(read_segment(st));
  return out;
}

std::optional<SegmentRow> EditorialRepo::segment(const std::string& id) {
  auto l = db_.lock();
  Stmt st(db_.raw(), std::string(kSegmentSelect) + "WHERE id = ?");
  st.bind(1, id);
  if (!st.step()) return std::nullopt;
  return read_segment(st);
}

SegmentRow EditorialRepo::insert_segment(const std::string& document_id, const std::string& original_filename,
                                         const std::string& source_path, int64_t size, int64_t mtime) {
  auto l = db_.lock();
  std::string id = new_id(), now = now_iso8601();
  Stmt ins(db_.raw(),
           "INSERT INTO editorial_segments (id, document_id, segment_index, original_filename, source_path, "
           "source_size, source_mtime, status, created_at, updated_at) VALUES (?, ?, -1, ?, ?, ?, ?, 'pending', ?, ?)");
  ins.bind(1, id).bind(2, document_id).bind(3, original_filename).bind(4, source_path).bind(5, size).bind(6, mtime);
  ins.bind(7, now).bind(8, now).run();
  // File-name order, whenever the file arrived.
  Stmt renumber(db_.raw(),
                "UPDATE editorial_segments SET segment_index = (SELECT COUNT(*) FROM editorial_segments o "
                "WHERE o.document_id = editorial_segments.document_id "
                "AND o.original_filename < editorial_segments.original_filename) WHERE document_id = ?");
  renumber.bind(1, document_id).run();
  refresh_document(document_id);
  return *segment(id);
}

std::vector<std::string> EditorialRepo::pending_segment_ids() {
  auto l = db_.lock();
  Stmt st(db_.raw(),
          "SELECT s.id FROM editorial_segments s JOIN editorial_documents d ON d.id = s.document_id "
          "WHERE s.status = 'pending' ORDER BY d.seq, s.segment_index");
  std::vector<std::string> out;
  while (st.step()) out.push_back(st.text(0));
  return out;
}

void EditorialRepo::retry_segment(const std::string& id, int64_t size, int64_t mtime) {
  auto l = db_.lock();
  Stmt st(db_.raw(),
          "UPDATE editorial_segments SET status = 'pending', error = NULL, source_size = ?, source_mtime = ?, "
          "updated_at = ? WHERE id = ? AND status = 'failed'");
  st.bind(1, size).bind(2, mtime).bind(3, now_iso8601()).bind(4, id).run();
  touch_segment_document(id);
}

void EditorialRepo::finish_ingest(const std::string& id, double duration, const std::string& transcript, bool has_video,
                                  const std::optional<std::string>& video_path) {
  auto l = db_.lock();
  Stmt st(db_.raw(),
          "UPDATE editorial_segments SET status = 'available', duration = ?, transcript = ?, has_video = ?, "
          "video_path = ?, error = NULL, updated_at = ? WHERE id = ? AND status = 'pending'");
  st.bind(1, duration).bind(2, transcript).bind(3, int64_t(has_video)).bind(4, video_path).bind(5, now_iso8601());
  st.bind(6, id).run();
  touch_segment_document(id);
}

void EditorialRepo::fail_ingest(const std::string& id, const std::string& error) {
  auto l = db_.lock();
  Stmt st(
      db_.raw(),
      "UPDATE editorial_segments SET status = 'failed', error = ?, updated_at = ? WHERE id = ? AND status = 'pending'");
  st.bind(1, error).bind(2, now_iso8601()).bind(3, id).run();
  touch_segment_document(id);
}

void EditorialRepo::set_claim(const std::string& id, const std::string& status,
                              const std::optional<std::string>& claimed_by) {
  auto l = db_.lock();
  Stmt st(db_.raw(), "UPDATE editorial_segments SET status = ?, claimed_by = ?, updated_at = ? WHERE id = ?");
  st.bind(1, status).bind(2, claimed_by).bind(3, now_iso8601()).bind(4, id).run();
  touch_segment_document(id);
}

void EditorialRepo::set_transcript(const std::string& id, const std::string& transcript, const std::string& status) {
  auto l = db_.lock();
  Stmt st(db_.raw(), "UPDATE editorial_segments SET transcript = ?, status = ?, updated_at = ? WHERE id = ?");
  st.bind(1, transcript).bind(2, status).bind(3, now_iso8601()).bind(4, id).run();
  touch_segment_document(id);
}

void EditorialRepo::set_reviewed(const std::string& id, const std::string& reviewer, const std::string& transcript) {
  auto l = db_.lock();
  Stmt st(db_.raw(),
          "UPDATE editorial_segments SET status = 'reviewed', reviewed_by = ?, claimed_by = NULL, transcript = ?, "
          "updated_at = ? WHERE id = ?");
  st.bind(1, reviewer).bind(2, transcript).bind(3, now_iso8601()).bind(4, id).run();
  touch_segment_document(id);
}

void EditorialRepo::touch_segment_document(const std::string& segment_id) {
  Stmt st(db_.raw(), "SELECT document_id FROM editorial_segments WHERE id = ?");
  st.bind(1, segment_id);
  if (st.step()) refresh_document(st.text(0));
}

}  // namespace qv
