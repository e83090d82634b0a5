// Worker threads that take queued jobs in order and run them through the pipeline.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "jobs/jobs_repo.hh"
#include "pipeline/pipeline.hh"
#include "ws/progress_hub.hh"

namespace qv {

class JobRunner {
 public:
  // on_finished runs on the worker thread after a job completed (used for speaker matching).
  JobRunner(JobsRepo& jobs, Pipeline& pipeline, ProgressHub& hub, std::string jobs_dir, int workers,
            std::function<void(const std::string& job_id, const TranscriptResult&)> on_finished = {});
  ~JobRunner();

  void start();
  void stop();  // cancels running jobs and joins the workers
  void enqueue(const std::string& job_id);
  // Deletes a job's row and stops its work: a running job is cancelled (true) and its worker
  // removes the folder once the pipeline has let go of it; otherwise the caller removes it.
  bool remove(const std::string& job_id);
  bool is_running(const std::string& job_id);

  std::string job_dir(const std::string& job_id) const { return jobs_dir_ + "/" + job_id; }

 private:
  void worker_loop();
  void run_one(const std::string& job_id);

  JobsRepo& jobs_;
  Pipeline& pipeline_;
  ProgressHub& hub_;
  std::string jobs_dir_;
  int n_workers_;
  std::function<void(const std::string&, const TranscriptResult&)> on_finished_;

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> queue_;
  std::map<std::string, std::shared_ptr<std::atomic<bool>>> running_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The JobResult record of a finished transcript.
json result_to_json(const TranscriptResult& r, const json& speaker_matches);

}  // namespace qv
