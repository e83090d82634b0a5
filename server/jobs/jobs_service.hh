// The rules of jobs: creating one from an upload, deleting, reading results, and what runs
// after a job has finished.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hh"
#include "jobs/jobs_repo.hh"
#include "pipeline/pipeline.hh"

namespace qv {

class Services;

// A job to create, from a file already inside the tmp folder (moved into the job's folder).
struct NewJob {
  std::string tmp_path;
  std::string original_filename;
  int64_t file_size = 0;
  std::string model;  // as asked; absent runs one for the language, else the default
  std::optional<std::string> language;
  std::optional<int64_t> num_speakers;
  bool diarize = true;
  std::vector<std::string> formats;
  std::optional<std::string> name_template;
  // An upload is refused (400) a model or language the server lacks; the server's own jobs
  // (the watch folder's) fall back instead.
  bool refuse_unavailable = false;
};

class JobsService {
 public:
  using FinishedHook = std::function<void(const std::string& job_id, const TranscriptResult&)>;

  explicit JobsService(Services& s);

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
  // Where a result finds its speaker matches (label -> profile name) as they are now; without
  // one a result has none.
  using MatchesSource = std::function<json(const std::string& job_id)>;
  void set_speaker_matches(MatchesSource source) { matches_ = std::move(source); }
  void finished(const std::string& job_id, const TranscriptResult& result);

 private:
  // The downloaded model a job asking for model and language runs with. Where the server has no
  // such model, or none for that language, missing says so, naming what it has, and the job falls
  // back to a model for the language, else the default.
  std::string model_to_run(const std::string& model, const std::optional<std::string>& language, std::string& missing);

  Services& s_;
  JobsRepo& jobs_;
  std::vector<FinishedHook> hooks_;
  MatchesSource matches_;
};

}  // namespace qv
