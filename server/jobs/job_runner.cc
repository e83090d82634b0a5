#include "jobs/job_runner.hh"

#include <chrono>
#include <cstdio>
#include <filesystem>

namespace qv {

json result_to_json(const TranscriptResult& r, const json& speaker_matches) {
  json o;
  o["duration"] = r.duration;
  json segs = json::array();
  for (const auto& s : r.segments)
    segs.push_back(json{{"start", s.start}, {"end", s.end}, {"speaker", s.speaker}, {"text", s.text}});
  o["segments"] = std::move(segs);
  o["speakers"] = r.speakers;
  o["speaker_matches"] = speaker_matches.is_object() ? speaker_matches : json::object();
  json files = json::object();
  for (const auto& [fmt, name] : r.output_files) files[fmt] = name;
  o["output_files"] = std::move(files);
  o["language"] = r.language;
  o["model"] = r.model_used;
  return o;
}

JobRunner::JobRunner(JobsRepo& jobs, Pipeline& pipeline, ProgressHub& hub, std::string jobs_dir, int workers,
                     std::function<void(const std::string&, const TranscriptResult&)> on_finished)
    : jobs_(jobs),
      pipeline_(pipeline),
      hub_(hub),
      jobs_dir_(std::move(jobs_dir)),
      n_workers_(workers < 1 ? 1 : workers),
      on_finished_(std::move(on_finished)) {}

JobRunner::~JobRunner() { stop(); }

void JobRunner::start() {
  std::lock_guard l(mu_);
  stopping_ = false;
  for (int i = 0; i < n_workers_; ++i) threads_.emplace_back([this] { worker_loop(); });
}

void JobRunner::stop() {
  {
    std::lock_guard l(mu_);
    stopping_ = true;
    for (auto& [id, flag] : running_) flag->store(true);
  }
  cv_.notify_all();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
}

void JobRunner::enqueue(const std::string& job_id) {
  {
    std::lock_guard l(mu_);
    queue_.push_back(job_id);
  }
  cv_.notify_one();
}

bool JobRunner::remove(const std::string& job_id) {
  // Under the same lock as a worker's start, so the job is either gone before it could start
  // or known to be running when its row goes.
  std::lock_guard l(mu_);
  std::erase(queue_, job_id);
  jobs_.remove(job_id);
  auto it = running_.find(job_id);
  if (it == running_.end()) return false;
  it->second->store(true);
  return true;
}

bool JobRunner::is_running(const std::string& job_id) {
  std::lock_guard l(mu_);
  return running_.count(job_id) > 0;
}

void JobRunner::worker_loop() {
  for (;;) {
    std::string id;
    {
      std::unique_lock l(mu_);
      cv_.wait(l, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      id = queue_.front();
      queue_.pop_front();
    }
    try {
      run_one(id);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "quorvane-server: job %s: %s\n", id.c_str(), e.what());
    }
  }
}

namespace {

// The model that will really run: the one chosen at upload while it is still usable, else the default.
std::string effective_model(Pipeline& p, const std::string& requested) {
  if (!requested.empty()) {
    for (const auto& m : p.models())
      if (m.name == requested && m.downloaded) return m.name;
  }
  return p.default_model();
}

}  // namespace

void JobRunner::run_one(const std::string& id) {
  auto job = jobs_.get(id);
  if (!job || job->status != "queued") return;

  auto cancel = std::make_shared<std::atomic<bool>>(false);
  std::string model = effective_model(pipeline_, job->model);
  {
    std::lock_guard l(mu_);
    if (stopping_ || !jobs_.start(id, model)) return;  // not started: deleted meanwhile
    running_[id] = cancel;
  }
  hub_.post(id, 0, "Starting", false);

  JobSpec spec;
  spec.job_id = id;
  spec.original_filename = job->original_filename;
  spec.requested_model = model;
  spec.language = job->language;
  if (job->num_speakers) spec.num_speakers = static_cast<int>(*job->num_speakers);
  spec.diarize = job->diarize;
  spec.output_formats = job->output_formats;
  spec.output_name_template = job->output_name_template.value_or("");
  spec.created_at = job->created_at;
  spec.seq = job->seq;

  std::string dir = job_dir(id);
  std::string out_dir = dir + "/out";
  std::error_code ec;
  std::filesystem::remove_all(out_dir, ec);
  std::filesystem::create_directories(out_dir, ec);

  // Progress goes to subscribers at once but to the database at most a few times a second.
  using clock = std::chrono::steady_clock;
  auto last_write = clock::now() - std::chrono::seconds(1);
  std::string last_stage;
  ProgressFn progress = [&](double fraction, const std::string& stage) {
    if (!(fraction >= 0)) fraction = 0;
    if (fraction > 0.999) fraction = 0.999;
    hub_.post(id, fraction, stage, false);
    auto now = clock::now();
    if (stage != last_stage || now - last_write > std::chrono::milliseconds(250)) {
      jobs_.set_progress(id, fraction, stage);
      last_write = now;
      last_stage = stage;
    }
  };

  std::optional<TranscriptResult> result;
  std::string error;
  try {
    result = pipeline_.run(dir + "/" + job->input_name, out_dir, spec, progress, *cancel);
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "unknown error";
  }

  bool cancelled = cancel->load();
  {
    std::lock_guard l(mu_);
    running_.erase(id);
  }
  bool still_exists = jobs_.get(id).has_value();
  if (!still_exists) {
    // Deleted while running: its folder goes now that the pipeline is done with it.
    std::filesystem::remove_all(dir, ec);
    hub_.post(id, -1, "Job deleted", true);
    return;
  }
  bool stopping;
  {
    std::lock_guard l(mu_);
    stopping = stopping_;
  }
  if (cancelled && stopping) {
    // An orderly shutdown: the job starts over at the next start.
    jobs_.requeue(id);
    return;
  }
  if (!result) {
    if (error.empty()) error = "transcription failed";
    jobs_.fail(id, error);
    hub_.post(id, -1, error, true);
    return;
  }
  if (result->model_used.empty()) result->model_used = model;
  if (on_finished_) {
    try {
      on_finished_(id, *result);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "quorvane-server: job %s: after-run step failed: %s\n", id.c_str(), e.what());
    }
  }
  jobs_.complete(id, result->model_used, result_to_json(*result, json::object()).dump(-1, ' ', false, json::error_handler_t::replace));
  hub_.post(id, 1, "Complete", true);
}

}  // namespace qv
