#include "editor/editor_repo.hh"

#include "core/clock.hh"
#include "core/ids.hh"
#include "db/query.hh"

namespace qv {
namespace {

const Columns<IndexPointRow> kPoint{
    {"id", &IndexPointRow::id},
    {"document_id", &IndexPointRow::document_id},
    {"category", &IndexPointRow::category},
    {"label", &IndexPointRow::label},
    {"video_timestamp", &IndexPointRow::video_timestamp},
    {"created_by", &IndexPointRow::created_by},
    {"created_at", &IndexPointRow::created_at},
};

const Columns<AnnotationRow> kAnnotation{
    {"id", &AnnotationRow::id},
    {"document_id", &AnnotationRow::document_id},
    {"editor_name", &AnnotationRow::editor_name},
    {"annotation_type", &AnnotationRow::annotation_type},
    {"label", &AnnotationRow::label},
    {"video_timestamp", &AnnotationRow::video_timestamp},
    {"color", &AnnotationRow::color},
    {"resolved", &AnnotationRow::resolved},
    {"created_at", &AnnotationRow::created_at},
};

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
  return first_row(db_, "SELECT peaks FROM editor_waveforms WHERE segment_id = ?", value<std::string>, segment_id);
}

void EditorRepo::store_waveform(const std::string& segment_id, const std::string& peaks) {
  run(db_,
      "INSERT INTO editor_waveforms (segment_id, peaks, computed_at) VALUES (?, ?, ?) "
      "ON CONFLICT (segment_id) DO UPDATE SET peaks = excluded.peaks, computed_at = excluded.computed_at",
      segment_id, peaks, now_iso8601());
}

std::optional<std::string> EditorRepo::hotkeys(const std::string& editor_name) {
  return first_row(db_, "SELECT config FROM editor_hotkeys WHERE editor_name = ?", value<std::string>, editor_name);
}

void EditorRepo::store_hotkeys(const std::string& editor_name, const std::string& config) {
  run(db_,
      "INSERT INTO editor_hotkeys (editor_name, config, updated_at) VALUES (?, ?, ?) "
      "ON CONFLICT (editor_name) DO UPDATE SET config = excluded.config, updated_at = excluded.updated_at",
      editor_name, config, now_iso8601());
}

std::vector<IndexPointRow> EditorRepo::index_points(const std::string& document_id,
                                                    const std::optional<std::string>& category) {
  return all_rows(
      db_,
      kPoint.select(
          "FROM index_points WHERE document_id = ?1 AND (?2 IS NULL OR category = ?2) ORDER BY video_timestamp, seq"),
      kPoint, document_id, category);
}

std::optional<IndexPointRow> EditorRepo::index_point(const std::string& id) {
  return first_row(db_, kPoint.select("FROM index_points WHERE id = ?"), kPoint, id);
}

IndexPointRow EditorRepo::insert_index_point(IndexPointRow p) {
  p.id = new_id();
  p.created_at = now_iso8601();
  run(db_,
      "INSERT INTO index_points (id, document_id, category, label, video_timestamp, created_by, created_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)",
      p.id, p.document_id, p.category, p.label, p.video_timestamp, p.created_by, p.created_at);
  return p;
}

void EditorRepo::update_index_point(const IndexPointRow& p) {
  run(db_, "UPDATE index_points SET category = ?, label = ?, video_timestamp = ? WHERE id = ?", p.category, p.label,
      p.video_timestamp, p.id);
}

bool EditorRepo::delete_index_point(const std::string& id) {
  return run(db_, "DELETE FROM index_points WHERE id = ?", id) > 0;
}

std::vector<AnnotationRow> EditorRepo::annotations(const std::string& document_id,
                                                   const std::optional<std::string>& type,
                                                   std::optional<bool> resolved) {
  return all_rows(db_,
                  kAnnotation.select("FROM annotations WHERE document_id = ?1 AND (?2 IS NULL OR annotation_type = ?2) "
                                     "AND (?3 IS NULL OR resolved = ?3) ORDER BY video_timestamp, seq"),
                  kAnnotation, document_id, type, resolved);
}

std::optional<AnnotationRow> EditorRepo::annotation(const std::string& id) {
  return first_row(db_, kAnnotation.select("FROM annotations WHERE id = ?"), kAnnotation, id);
}

AnnotationRow EditorRepo::insert_annotation(AnnotationRow a) {
  a.id = new_id();
  a.created_at = now_iso8601();
  a.resolved = false;
  run(db_,
      "INSERT INTO annotations (id, document_id, editor_name, annotation_type, label, video_timestamp, color, "
      "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      a.id, a.document_id, a.editor_name, a.annotation_type, a.label, a.video_timestamp, a.color, a.created_at);
  return a;
}

bool EditorRepo::resolve_annotation(const std::string& id) {
  return run(db_, "UPDATE annotations SET resolved = 1 WHERE id = ?", id) > 0;
}

bool EditorRepo::delete_annotation(const std::string& id) {
  return run(db_, "DELETE FROM annotations WHERE id = ?", id) > 0;
}

}  // namespace qv
