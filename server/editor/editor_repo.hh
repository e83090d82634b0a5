// The segment editor's rows: waveform peaks, hotkey settings, index points and annotations.
// The rules (what a request may set) live in the editor service; this file only reads and writes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json.hh"
#include "db/database.hh"
#include "editor/editor.hh"

namespace qv {

struct AnnotationRow {
  std::string id, document_id, editor_name, annotation_type, label;
  double video_timestamp = 0;
  std::string color;
  bool resolved = false;
  std::string created_at;
};

json annotation_to_json(const AnnotationRow& a);

class EditorRepo {
 public:
  explicit EditorRepo(Database& db) : db_(db) {}
  Database& db() { return db_; }

  std::optional<std::string> waveform(const std::string& segment_id);  // JSON peaks
  void store_waveform(const std::string& segment_id, const std::string& peaks);

  std::optional<std::string> hotkeys(const std::string& editor_name);  // JSON config
  void store_hotkeys(const std::string& editor_name, const std::string& config);

  // In time order, then in the order made.
  std::vector<IndexPointRow> index_points(const std::string& document_id, const std::optional<std::string>& category);
  std::optional<IndexPointRow> index_point(const std::string& id);
  IndexPointRow insert_index_point(IndexPointRow p);
  void update_index_point(const IndexPointRow& p);
  bool delete_index_point(const std::string& id);

  std::vector<AnnotationRow> annotations(const std::string& document_id, const std::optional<std::string>& type,
                                         std::optional<bool> resolved);
  std::optional<AnnotationRow> annotation(const std::string& id);
  AnnotationRow insert_annotation(AnnotationRow a);
  bool resolve_annotation(const std::string& id);
  bool delete_annotation(const std::string& id);

 private:
  Database& db_;
};

}  // namespace qv
