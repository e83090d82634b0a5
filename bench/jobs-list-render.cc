// The job list rendered fresh, as the first GET /api/jobs after any change of a job does: the
// stored rows read into records and written as JSON text (JobsRepo::list_json), beside the bare
// stepping of the same rows with nothing read (the floor SQLite sets). Prints the job count, the
// text's size, and the median and the best milliseconds of each, for bench/jobs-list-render.sh
// (the best is the figure to compare on a busy machine).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "db/database.hh"
#include "jobs/jobs_repo.hh"

namespace {

struct Times {
  double median, best;
};

template <typename F>
Times time_ms(int runs, F&& f) {
  std::vector<double> took;
  for (int i = 0; i < runs; ++i) {
    auto began = std::chrono::steady_clock::now();
    f();
    took.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());
  }
  std::sort(took.begin(), took.end());
  return {took[took.size() / 2], took.front()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s DATABASE JOBS RUNS\n", argv[0]);
    return 2;
  }
  try {
    qv::Database db(argv[1]);
    qv::JobsRepo repo(db);
    const int jobs = std::stoi(argv[2]), runs = std::stoi(argv[3]);
    db.transaction([&] {
      for (int i = 0; i < jobs; ++i) {
        qv::JobRow j;
        j.id = "job-" + std::to_string(i);
        j.status = "complete";
        j.original_filename = "recording-" + std::to_string(i) + ".wav";
        j.file_size = 1000000 + i;
        j.input_name = "input.wav";
        j.model = j.requested_model = "en-us";
        j.language = "en";
        j.output_formats = {"json", "txt", "srt"};
        j.created_at = j.updated_at = "2026-01-01T10:00:00Z";
        j.progress = 1;
        j.progress_message = "Complete";
        repo.insert(j);
      }
    });
    size_t bytes = 0;
    Times render = time_ms(runs, [&] { bytes = repo.list_json().size(); });
    Times floor = time_ms(runs, [&] {
      auto l = db.lock();
      qv::Stmt st(db.raw(), "SELECT * FROM jobs ORDER BY seq DESC");
      while (st.step()) {
      }
    });
    std::printf("%lld %zu %.2f %.2f %.2f %.2f\n", static_cast<long long>(repo.count()), bytes, render.median,
                render.best, floor.median, floor.best);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
