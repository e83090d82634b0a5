// Fills a data folder, through the server's own repositories, with what bench/server-load.sh
// puts under load: an editorial document whose segments each hold the given transcript rows (a
// JSON array of {start, end, speaker, text}) and are claimed by one editor each, documents of
// reviewed segments ready to merge, and a list of finished jobs. Prints
// {"segments": [{"id", "editor"}…], "merge_documents": [id…]}.
#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>

#include "core/clock.hh"
#include "db/database.hh"
#include "editorial/editorial_repo.hh"
#include "jobs/jobs_repo.hh"
#include "lib/finished-jobs.hh"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s DATA_DIR ROWS_JSON EDITORS MERGE_DOCUMENTS JOBS\n", argv[0]);
    return 2;
  }
  try {
    using qv::json;
    std::ifstream in(argv[2]);
    std::stringstream text;
    text << in.rdbuf();
    const std::string rows = json::parse(text.str()).dump();
    const double duration = json::parse(rows).back().value("end", 0.0);
    const int editors = std::stoi(argv[3]), merge_documents = std::stoi(argv[4]), jobs = std::stoi(argv[5]);

    qv::Database db(std::string(argv[1]) + "/quorvane.db");
    qv::EditorialRepo docs(db);
    json out = {{"segments", json::array()}, {"merge_documents", json::array()}};
    auto add_document = [&](const std::string& name, int segments) {
      auto doc = docs.insert_document(name, name);
      std::vector<std::string> ids;
      db.transaction([&] {
        for (int i = 0; i < segments; ++i) {
          std::string file = "part-" + std::to_string(100 + i) + ".wav";
          auto seg = docs.insert_segment(doc.id, file, "/nonexistent/" + file, 1, 1);
          docs.finish_ingest(seg.id, duration, rows, false, std::nullopt);
          ids.push_back(seg.id);
        }
      });
      return std::pair(doc.id, ids);
    };

    auto [hearing, parts] = add_document("Budget hearing", editors);
    for (int i = 0; i < editors; ++i) {
      std::string editor = "Editor " + std::to_string(i + 1);
      docs.set_claim(parts[size_t(i)], "claimed", editor);
      out["segments"].push_back({{"id", parts[size_t(i)]}, {"editor", editor}});
    }
    docs.refresh_document(hearing);

    for (int d = 0; d < merge_documents; ++d) {
      auto [id, segs] = add_document("Committee session " + std::to_string(d + 1), 2);
      for (const auto& s : segs) docs.set_reviewed(s, "Reviewer", rows);
      docs.refresh_document(id);
      out["merge_documents"].push_back(id);
    }

    qvbench::add_finished_jobs(db, jobs, "load-job-");
    std::printf("%s\n", out.dump().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
