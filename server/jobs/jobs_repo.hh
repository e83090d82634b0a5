// Jobs as rows: create, read, list, state changes.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hh"
#include "db/database.hh"
#include "jobs/jobs.hh"

namespace qv {

class JobsRepo {
 public:
  explicit JobsRepo(Database& db);

  void insert(JobRow& job);  // fills seq
  std::optional<JobRow> get(const std::string& id);
  // Newest first; the list is rendered straight to JSON text to keep large lists cheap.
  std::string list_json();
  // The same text, rendered once and kept until the next change of any job, with a tag that
  // names this rendering (an HTTP entity tag, quotes included).
  struct ListSnapshot {
    std::shared_ptr<const std::string> json;
    std::string etag;
  };
  ListSnapshot list_snapshot();
  std::vector<std::string> queued_ids();  // oldest first
  int64_t count();
  // Jobs waiting and jobs running: how busy the server is. Counted after each change of a job's
  // state and kept, so that asking reads no rows (a health check may run on the loop).
  struct Load {
    int64_t queued = 0;
    int64_t processing = 0;
  };
  Load load();

  // Moves a queued job to processing; false when it is gone or no longer queued.
  bool start(const std::string& id, const std::string& model);
  void set_progress(const std::string& id, double progress, const std::string& message);
  void complete(const std::string& id, const std::string& model, const std::string& result_json);
  void fail(const std::string& id, const std::string& error);
  // Back to the queue (a job interrupted by an orderly shutdown runs again at the next start).
  void requeue(const std::string& id);
  std::optional<std::string> result(const std::string& id);
  bool remove(const std::string& id);

  // After a crash: jobs that were processing are queued again, up to max_interruptions times
  // each; after that they are failed with error. Returns the ids queued again and failed.
  struct Recovered {
    std::vector<std::string> requeued, failed;
  };
  Recovered recover_interrupted(int max_interruptions, const std::string& error);
  std::vector<std::string> all_ids();

 private:
  // Every write calls this once what it wrote is committed; states: a job's status may have changed.
  void changed(bool states = true);
  void count_load();
  std::string tag(uint64_t generation) const;

  Database& db_;
  std::mutex list_mu_;  // list_, generation_ and load_
  std::shared_ptr<const std::string> list_;
  uint64_t generation_ = 0;
  Load load_;
  // Tells this run's tags from an earlier run's, whose generations counted from 0 too.
  std::string run_id_;
};

}  // namespace qv
