#include "editor/demo.hh"

#include <cstdio>

#include "core/json.hh"
#include "editor/editor.hh"
#include "editor/editor_service.hh"

namespace qv {

void seed_editor_demo(EditorDomain& editor, const std::vector<std::string>& document_ids) {
  auto& ed = editor.service();
  try {
    for (const auto& doc : document_ids) {
      const json points[] = {
          {{"category", "agenda"}, {"label", "Call to order"}, {"video_timestamp", 0}},
          {{"category", "topic"}, {"label", "Roads and bridges report"}, {"video_timestamp", 2.5}},
          {{"category", "speaker"}, {"label", "Chair"}, {"video_timestamp", 6}},
      };
      for (json p : points) {
        p.update({{"document_id", doc}, {"created_by", "Jordan"}});
        ed.create_index_point(p);
      }
      const json marks[] = {
          {{"annotation_type", "flag"}, {"label", "Check the district's name"}, {"video_timestamp", 4}},
          {{"annotation_type", "question"}, {"label", "Who seconded?"}, {"video_timestamp", 9}},
          {{"annotation_type", "note"}, {"label", "Audio drops briefly"}, {"video_timestamp", 1.5}},
      };
      for (json a : marks) {
        a.update({{"document_id", doc}, {"editor_name", "Sam"}});
        ed.create_annotation(a);
      }
      ed.resolve_annotation(ed.annotations(doc, std::string("note"), std::nullopt)[0]["id"]);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorvane-server: demo: editor: %s\n", e.what());
  }
}

}  // namespace qv
