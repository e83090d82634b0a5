// The rules of jobs: creating one from an upload, deleting, reading results, and what runs
// after a job has finished.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hh"
#include "jobs/jobs.hh"
#include "jobs/jobs_repo.hh"
#include "pipeline/pipeline.hh"

namespace qv {

class JobRunner;
class ProgressHub;

class JobsService {
 public:
  using FinishedHook = JobsDomain::FinishedHook;
  using MatchesSource = JobsDomain::MatchesSource;

  JobsService(JobsRepo& jobs, JobRunner& runner, Pipeline& pipeline, ProgressHub& hub, std::string jobs_dir);

  // Fails jobs a crash interrupted, drops leftover folders, starts the workers and queues
  // the jobs still waiting.
  void start();

  JobRow create(const NewJob& job);
  JobRow get(const std::string& id);  // ApiError 404 when unknown
  void remove(const std::string& id);
  // The JobResult record, with the speaker matches as they are now.
  json result(const std::string& id);
  // The path of one of the job's output files (ApiError 404 for any other name).
  std::string output_path(const std::string& id, const std::string& name);

  // Runs on the worker thread after each completed job, in the order added.
  void on_finished(FinishedHook hook) { hooks_.push_back(std::move(hook)); }
  void set_speaker_matches(MatchesSource source) { matches_ = std::move(source); }
  void finished(const std::string& job_id, const TranscriptResult& result);

 private:
  // The downloaded model a job asking for model and language runs with. Where the server has no
  // such model, or none for that language, missing says so, naming what it has, and the job falls
  // back to a model for the language, else the default.
  std::string model_to_run(const std::string& model, const std::optional<std::string>& language, std::string& missing);

  JobsRepo& jobs_;
  JobRunner& runner_;
  Pipeline& pipeline_;
  ProgressHub& hub_;
  std::string jobs_dir_;
  std::vector<FinishedHook> hooks_;
  MatchesSource matches_;
};

}  // namespace qv
