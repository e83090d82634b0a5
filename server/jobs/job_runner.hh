// Worker threads that take queued jobs in order and run them through the pipeline.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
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
  // How often a job could not be moved to processing and was queued again.
  int failed_starts() const { return failed_starts_.load(); }

  std::string job_dir(const std::string& job_id) const { return jobs_dir_ + "/" + job_id; }

 private:
  void worker_loop();
  // Moves a queued job to processing; nullopt when there is nothing to run. Throws when the
  // database refuses, and the job is then queued again.
  std::optional<JobRow> begin(const std::string& job_id, std::shared_ptr<std::atomic<bool>> cancel);
  // Runs a started job to its outcome; throws nothing.
  void process(const JobRow& job, const std::shared_ptr<std::atomic<bool>>& cancel);
  void conclude(const JobRow& job, std::optional<TranscriptResult>& result, std::exception_ptr failure, bool cancelled);
  // A job's failure that could not be written yet (the database was full or locked).
  void fail_later(const std::string& job_id, const std::string& reason);
  void write_pending_failures();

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
  std::map<std::string, int> start_retries_;
  std::atomic<int> failed_starts_{0};
  std::map<std::string, std::string> unwritten_failures_;
};

// What a failed job tells its owner; a full disk reads the same whichever layer met it.
std::string failure_reason(const std::exception_ptr& e, const std::string& data_dir);

// The JobResult record of a finished transcript.
json result_to_json(const TranscriptResult& r, const json& speaker_matches);

}  // namespace qv
