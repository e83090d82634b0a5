// The face of the jobs domain: what other domains may use of it (a job's record, creating one,
// its result and output files, what runs after one finishes), and its assembly for the app.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hh"
#include "pipeline/pipeline.hh"

namespace qv {

class Database;
class JobRunner;
class JobsRepo;
class JobsService;
class ProgressHub;
class Router;
struct ServerOptions;

struct JobRow {
  int64_t seq = 0;
  std::string id;
  std::string status;
  std::string original_filename;
  int64_t file_size = 0;
  std::string input_name;  // file name of the upload inside the job's folder
  std::string model;
  std::string requested_model;
  std::optional<std::string> language;
  std::optional<int64_t> num_speakers;
  bool diarize = true;
  std::vector<std::string> output_formats;
  std::optional<std::string> output_name_template;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> completed_at;
  double progress = 0;
  std::optional<std::string> progress_message;
  std::optional<std::string> error;
};

json job_to_json(const JobRow& j);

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

// Jobs waiting and jobs running: how busy the server is.
struct JobsLoad {
  int64_t queued = 0;
  int64_t processing = 0;
};

class JobsDomain {
 public:
  JobsDomain(Router& router, Database& db, Pipeline& pipeline, ProgressHub& hub, const ServerOptions& opts);
  ~JobsDomain();

  // Fails or requeues the jobs a crash interrupted and starts the workers; stop cancels what runs.
  void start();
  void stop();

  JobRow create(const NewJob& job);
  std::optional<JobRow> find(const std::string& id);
  // How many jobs wait and run, at once (no rows read).
  JobsLoad load();
  // The JobResult record (ApiError 404 unknown or not done, 409 failed).
  json result(const std::string& id);
  // The path of one of the job's output files (ApiError 404 for any other name).
  std::string output_path(const std::string& id, const std::string& name);

  // Runs on the worker thread after each completed job, in the order added.
  using FinishedHook = std::function<void(const std::string& job_id, const TranscriptResult&)>;
  void on_finished(FinishedHook hook);
  // Where a result finds its speaker matches (label -> profile name) as they are now; without
  // one a result has none.
  using MatchesSource = std::function<json(const std::string& job_id)>;
  void set_speaker_matches(MatchesSource source);

  // Its parts, for its demo and the tests.
  JobsRepo& repo() { return *repo_; }
  JobRunner& runner() { return *runner_; }

 private:
  void register_routes(Router& router, ProgressHub& hub, const ServerOptions& opts);

  std::unique_ptr<JobsRepo> repo_;
  std::unique_ptr<JobRunner> runner_;
  std::unique_ptr<JobsService> service_;
};

}  // namespace qv
