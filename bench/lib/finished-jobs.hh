// Finished transcription jobs for the benchmarks' data folders, stored through the jobs repository.
#pragma once

#include <string>

#include "core/clock.hh"
#include "core/json.hh"
#include "db/database.hh"
#include "jobs/jobs_repo.hh"

namespace qvbench {

// `count` complete jobs of a minute each, named "<prefix>0", "<prefix>1", …, in one transaction.
inline void add_finished_jobs(qv::Database& db, int count, const std::string& prefix) {
  qv::JobsRepo jobs(db);
  const std::string result = qv::json{
      {"duration", 60},
      {"segments", qv::json::array()},
      {"speakers", qv::json::array()},
      {"output_files",
       qv::json::object()}}.dump();
  db.transaction([&] {
    for (int j = 0; j < count; ++j) {
      qv::JobRow job;
      job.id = prefix + std::to_string(j);
      job.status = "queued";
      job.original_filename = "recording " + std::to_string(j) + ".wav";
      job.file_size = 1920044;
      job.input_name = "input.wav";
      job.model = job.requested_model = "en-us";
      job.output_formats = {"json", "txt", "srt"};
      job.created_at = job.updated_at = qv::now_iso8601();
      jobs.insert(job);
      jobs.complete(job.id, "en-us", result);
    }
  });
}

}  // namespace qvbench
