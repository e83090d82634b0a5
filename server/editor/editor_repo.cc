#include "editor/editor_repo.hh"

#include <glib.h>

#include "core/clock.hh"

namespace qv {
namespace {

std::string new_id() {
  char* uuid = g_uuid_string_random();
  std::string id = uuid;
  g_free(uuid);
  return id;
}

constexpr const char* kPointSelect =
    "SELECT id, document_id, category, label, video_timestamp, created_by, created_at FROM index_points ";

IndexPointRow read_point(const Stmt& st) {
  return {st.text(0), st.text(1), st.text(2), st.text(3), st.real(4), st.opt_text(5), st.text(6)};
}

constexpr const char* kAnnotationSelect =
    "SELECT id, document_id, editor_name, annotation_type, label, video_timestamp, color, resolved, created_at "
    "FROM annotations ";

AnnotationRow read_annotation(const Stmt& st) {
  return {st.text(0), st.text(1), st.text(2),         st.text(3), st.text(4),
          st.real(5), st.text(6), st.integer(7) != 0, st.text(8)};
}

}  // namespace

json index_point_to_json(const IndexPointRow& p) {
  return {{"id", p.id},
          {"document_id", p.document_id},
          {"category", p.category},
          {"label", p.label},
          {"video_timestamp", p.video_timestamp},
          {"created_by", p.created_by ? json(*p.created_by) : json(nullptr)},
          {"created_at", p.created_at}};
}

json annotation_to_json(const AnnotationRow& a) {
  return {{"id", a.id},
          {"document_id", a.document_id},
          {"editor_name", a.editor_name},
          {"annotation_type", a.annotation_type},
          {"label", a.label},
          {"video_timestamp", a.video_timestamp},
          {"color", a.color},
          {"resolved", a.resolved},
          {"created_at", a.created_at}};
}

std::optional<std::string> EditorRepo::waveform(const std::string& segment_id) {
  auto l = db_.lock();
  Stmt st(db_.raw(), "SELECT peaks FROM editor_waveforms WHERE segment_id = ?");
  st.bind(1, segment_id);
  if (!st.step()) return std::nullopt;
  return st.text(0);
}

void EditorRepo::store_waveform(const std::string& segment_id, const std::string& peaks) {
  auto l = db_.lock();
  Stmt st(db_.raw(),
          "INSERT INTO editor_waveforms (segment_id, peaks, computed_at) VALUES (?, ?, ?) "
          "ON CONFLICT (segment_id) DO UPDATE SET peaks = excluded.peaks, computed_at = excluded.computed_at");
  st.bind(1, segment_id).bind(2, peaks).bind(3, now_iso8601()).run();
}

std::optional<std::string> EditorRepo::hotkeys(const std::string& editor_name) {
  auto l = db_.lock();
  Stmt st(db_.raw(), "SELECT config FROM editor_hotkeys WHERE editor_name = ?");
  st.bind(1, editor_name);
  if (!st.step()) return std::nullopt;
  return st.text(0);
}

void EditorRepo::store_hotkeys(const std::string& editor_name, const std::string& config) {
  auto l = db_.lock();
  Stmt st(db_.raw(),
          "INSERT INTO editor_hotkeys (editor_name, config, updated_at) VALUES (?, ?, ?) "
          "ON CONFLICT (editor_name) DO UPDATE SET config = excluded.config, updated_at = excluded.updated_at");
  st.bind(1, editor_name).bind(2, config).bind(3, now_iso8601()).run();
}

std::vector<IndexPointRow> EditorRepo::index_points(const std::string& document_id,
                                                    const std::optional<std::string>& category) {
  auto l = db_.lock();
  Stmt st(db_.raw(), std::string(kPointSelect) +
                         "WHERE document_id = ?1 AND (?2 IS NULL OR category = ?2) ORDER BY video_timestamp, seq");
  st.bind(1, document_id).bind(2, category);
  std::vector<IndexPointRow> out;
  while (st.step()) out.push_back(read_point(st));
  return out;
}

std::optional<IndexPointRow> EditorRepo::index_point(const std::string& id) {
  auto l = db_.lock();
  Stmt st(db_.raw(), std::string(kPointSelect) + "WHERE id = ?");
  st.bind(1, id);
  if (!st.step()) return std::nullopt;
  return read_point(st);
}

IndexPointRow EditorRepo::insert_index_point(IndexPointRow p) {
  p.id = new_id();
  p.created_at = now_iso8601();
  auto l = db_.lock();
  Stmt st(db_.raw(),
          "INSERT INTO index_points (id, document_id, category, label, video_timestamp, created_by, created_at) "
          "VALUES (?, ?, ?, ?, ?, ?, ?)");
  st.bind(1, p.id).bind(2, p.document_id).bind(3, p.category).bind(4, p.label).bind(5, p.video_timestamp);
  st.bind(6, p.created_by).bind(7, p.created_at).run();
  return p;
}

void EditorRepo::update_index_point(const IndexPointRow& p) {
  auto l = db_.lock();
  Stmt st(db_.raw(), "UPDATE index_points SET category = ?, label = ?, video_timestamp = ? WHERE id = ?");
  st.bind(1, p.category).bind(2, p.label).bind(3, p.video_timestamp).bind(4, p.id).run();
}

bool EditorRepo::delete_index_point(const std::string& id) {
  auto l = db_.lock();
  Stmt st(db_.raw(), "DELETE FROM index_points WHERE id = ?");
  st.bind(1, id).run();
  return sqlite3_changes(db_.raw()) > 0;
}

std::vector<AnnotationRow> EditorRepo::annotations(const std::string& document_id,
                                                   const std::optional<std::string>& type,
                                                   std::optional<bool> resolved) {
  auto l = db_.lock();
  Stmt st(db_.raw(), std::string(kAnnotationSelect) +
                         "WHERE document_id = ?1 AND (?2 IS NULL OR annotation_type = ?2) "
                         "AND (?3 IS NULL OR resolved = ?3) ORDER BY video_timestamp, seq");
  st.bind(1, document_id).bind(2, type);
  if (resolved)
    st.bind(3, *resolved ? 1 : 0);
  else
    st.bind_null(3);
  std::vector<AnnotationRow> out;
  while (st.step()) out.push_back(read_annotation(st));
  return out;
}

std::optional<AnnotationRow> EditorRepo::annotation(const std::string& id) {
  auto l = db_.lock();
  Stmt st(db_.raw(), std::string(kAnnotationSelect) + "WHERE id = ?");
  st.bind(1, id);
  if (!st.step()) return std::nullopt;
  return read_annotation(st);
}

AnnotationRow EditorRepo::insert_annotation(AnnotationRow a) {
  a.id = new_id();
  a.created_at = now_iso8601();
  a.resolved = false;
  auto l = db_.lock();
  Stmt st(db_.raw(),
          "INSERT INTO annotations (id, document_id, editor_name, annotation_type, label, video_timestamp, color, "
          "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  st.bind(1, a.id).bind(2, a.document_id).bind(3, a.editor_name).bind(4, a.annotation_type).bind(5, a.label);
  st.bind(6, a.video_timestamp).bind(7, a.color).bind(8, a.created_at).run();
  return a;
}

bool EditorRepo::resolve_annotation(const std::string& id) {
  auto l = db_.lock();
  Stmt st(db_.raw(), "UPDATE annotations SET resolved = 1 WHERE id = ?");
  st.bind(1, id).run();
  return sqlite3_changes(db_.raw()) > 0;
}

bool EditorRepo::delete_annotation(const std::string& id) {
  auto l = db_.lock();
  Stmt st(db_.raw(), "DELETE FROM annotations WHERE id = ?");
  st.bind(1, id).run();
  return sqlite3_changes(db_.raw()) > 0;
}

}  // namespace qv
