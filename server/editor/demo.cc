#include "editor/demo.hh"

#include <chrono>
#include <cstdio>
#include <thread>

#include "app/services.hh"
#include "editor/editor_service.hh"
#include "editorial/editorial_repo.hh"
#include "editorial/ingest.hh"

namespace qv {
namespace {

// The editorial demo's two documents, once every segment is transcribed (and the merged one merged).
std::vector<DocumentRow> ingested_documents(Services& s) {
  auto& repo = s.get<EditorialRepo>();
  auto until = std::chrono::steady_clock::now() + std::chrono::minutes(6);
  while (std::chrono::steady_clock::now() < until && s.get<IngestWorker>().running()) {
    auto docs = repo.list_documents();
    bool done = docs.size() >= 2;
    for (const auto& d : docs) done = done && d.total_segments > 0 && d.pending_segments == 0 && d.status != "merging";
    if (done) return docs;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  return {};
}

}  // namespace

void seed_editor_demo(Services& s) {
  s.run_background([&s] {
    auto& ed = s.get<EditorService>();
    try {
      for (const auto& doc : ingested_documents(s)) {
        const json points[] = {
            {{"category", "agenda"}, {"label", "Call to order"}, {"video_timestamp", 0}},
            {{"category", "topic"}, {"label", "Roads and bridges report"}, {"video_timestamp", 2.5}},
            {{"category", "speaker"}, {"label", "Chair"}, {"video_timestamp", 6}},
        };
        for (json p : points) {
          p.update({{"document_id", doc.id}, {"created_by", "Jordan"}});
          ed.create_index_point(p);
        }
        const json marks[] = {
            {{"annotation_type", "flag"}, {"label", "Check the district's name"}, {"video_timestamp", 4}},
            {{"annotation_type", "question"}, {"label", "Who seconded?"}, {"video_timestamp", 9}},
            {{"annotation_type", "note"}, {"label", "Audio drops briefly"}, {"video_timestamp", 1.5}},
        };
        for (json a : marks) {
          a.update({{"document_id", doc.id}, {"editor_name", "Sam"}});
          ed.create_annotation(a);
        }
        ed.resolve_annotation(ed.annotations(doc.id, std::string("note"), std::nullopt)[0]["id"]);
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "quorvane-server: demo: editor: %s\n", e.what());
    }
  });
}

}  // namespace qv
