/*
 * Runs queued jobs on worker threads, from an in-memory queue of ids to an outcome stored in the
 * database and posted to the hub. A worker takes an id, begin() claims its row, process() feeds
 * the pipeline and conclude() settles the job as deleted, requeued, failed or complete. mu_ guards
 * the queue, the cancel flags of running jobs, the stop flag and the failures still to be written.
 * Cancelling is a request: a shared flag is set, and the worker settles the job after the pipeline
 * has returned or thrown. Nothing runs until start(), and the destructor calls stop().
 */
#include "jobs/job_runner.hh"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/api_error.hh"
#include "core/files.hh"
#include "db/disk_full.hh"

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
  // The lock is released before joining because workers need mu_ to settle their job and leave
  // their loop. The last write of pending failures waits until no worker is left to add one.
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
  write_pending_failures();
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
  jobs_.remove(job_id);  // first: when the database refuses, the job is left as it was
  std::erase(queue_, job_id);
  auto it = running_.find(job_id);
  if (it == running_.end()) return false;
  it->second->store(true);
  return true;
}

bool JobRunner::is_running(const std::string& job_id) {
  std::lock_guard l(mu_);
  return running_.count(job_id) > 0;
}

namespace {

std::string describe(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "unknown error";
  }
}

// The model that will really run: the one chosen at upload while it is still usable, else the default.
std::string effective_model(Pipeline& p, const std::string& requested) {
  if (!requested.empty()) {
    for (const auto& m : p.models())
      if (m.name == requested && m.downloaded) return m.name;
  }
  return p.default_model();
}

}  // namespace

std::string failure_reason(const std::exception_ptr& e, const std::string& data_dir) {
  // The pipeline's own errors do not say why a write failed; a data folder without room does.
  if (is_disk_full(e) || free_bytes(data_dir) < kMinFreeBytes) return kNoSpace;
  std::string why = describe(e);
  return why.empty() ? "transcription failed" : why;
}

void JobRunner::worker_loop() {
  // Nothing may leave this thread: an exception here would end the whole server.
  for (;;) {
    std::string id;
    {
      std::unique_lock l(mu_);
      while (!stopping_ && queue_.empty()) {
        if (unwritten_failures_.empty()) {
          cv_.wait(l);
        } else if (cv_.wait_for(l, std::chrono::seconds(1)) == std::cv_status::timeout) {
          // write_pending_failures() locks mu_ itself, so holding it here would deadlock; the loop
          // then tests its conditions again, as they may have changed meanwhile.
          l.unlock();
          write_pending_failures();
          l.lock();
        }
      }
      if (stopping_) return;
      id = queue_.front();
      queue_.pop_front();
    }
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    std::optional<JobRow> job;
    try {
      job = begin(id, cancel);
    } catch (...) {
      // Back in line after a pause: a busy, locked or full database usually recovers.
      std::unique_lock l(mu_);
      int tries = ++start_retries_[id];
      ++failed_starts_;
      // The pause doubles from 500 ms: tries 1 to 5 give 500, 1000, 2000, 4000 and 8000 ms, and
      // from the sixth on 250 << 6 = 16000 is capped at 10000. Limiting the shift to 6 keeps it
      // from overflowing.
      auto pause = std::chrono::milliseconds(std::min(250 << std::min(tries, 6), 10'000));
      std::fprintf(stderr, "quorvane-server: job %s could not start (%s); trying again in %lld ms\n", id.c_str(),
                   describe(std::current_exception()).c_str(), static_cast<long long>(pause.count()));
      cv_.wait_for(l, pause, [&] { return stopping_; });
      if (stopping_) return;
      queue_.push_back(id);
      continue;
    }
    try {
      if (job) process(*job, cancel);
    } catch (...) {
      std::fprintf(stderr, "quorvane-server: job %s: %s\n", id.c_str(), describe(std::current_exception()).c_str());
    }
  }
}

std::optional<JobRow> JobRunner::begin(const std::string& id, std::shared_ptr<std::atomic<bool>> cancel) {
  auto job = jobs_.get(id);
  if (!job || job->status != "queued") return std::nullopt;
  job->model = effective_model(pipeline_, job->model);
  std::lock_guard l(mu_);
  // If start() throws, running_ and start_retries_ are still as they were, so the worker can queue
  // the id again and its pause keeps growing.
  if (stopping_ || !jobs_.start(id, job->model)) return std::nullopt;  // not started: deleted meanwhile
  running_[id] = std::move(cancel);
  start_retries_.erase(id);
  job->status = "processing";
  return job;
}

void JobRunner::process(const JobRow& job, const std::shared_ptr<std::atomic<bool>>& cancel) {
  const std::string& id = job.id;
  std::exception_ptr failure;  // the first thing that went wrong
  std::optional<TranscriptResult> result;
  try {
    hub_.post(id, 0, "Starting", false);
    JobSpec spec;
    spec.job_id = id;
    spec.original_filename = job.original_filename;
    spec.requested_model = job.model;
    spec.language = job.language;
    if (job.num_speakers) spec.num_speakers = static_cast<int>(*job.num_speakers);
    spec.diarize = job.diarize;
    spec.output_formats = job.output_formats;
    spec.output_name_template = job.output_name_template.value_or("");
    spec.created_at = job.created_at;
    spec.seq = job.seq;

    std::string dir = job_dir(id);
    std::string out_dir = dir + "/out";
    // A requeued job may have left output from its interrupted run.
    std::filesystem::remove_all(out_dir);
    std::filesystem::create_directories(out_dir);

    // Progress goes to subscribers at once but to the database at most a few times a second.
    using clock = std::chrono::steady_clock;
    auto last_write = clock::now() - std::chrono::seconds(1);
    std::string last_stage;
    ProgressFn progress = [&](double fraction, const std::string& stage) {
      if (failure) return;
      // Written as a negation so that NaN, which fails the comparison, becomes 0 along with
      // negative values; the cap at 0.999 leaves 1 to conclude().
      if (!(fraction >= 0)) fraction = 0;
      if (fraction > 0.999) fraction = 0.999;
      hub_.post(id, fraction, stage, false);
      auto now = clock::now();
      // A new stage is written at once, the same stage after more than 250 ms: calls at 0, 100 and
      // 300 ms within one stage write the first and the third.
      if (stage != last_stage || now - last_write > std::chrono::milliseconds(250)) {
        try {
          jobs_.set_progress(id, fraction, stage);
        } catch (...) {
          // Progress that cannot be recorded (a full disk, a locked database) ends the job.
          failure = std::current_exception();
          cancel->store(true);
        }
        last_write = now;
        last_stage = stage;
      }
    };
    result = pipeline_.run(dir + "/" + job.input_name, out_dir, spec, progress, *cancel);
  } catch (...) {
    // Keeps the error of a failed progress write, which would otherwise be replaced by whatever
    // the pipeline throws on being cancelled.
    if (!failure) failure = std::current_exception();
  }

  bool cancelled = cancel->load();
  {
    std::lock_guard l(mu_);
    // From here on remove() returns false and sets no flag; conclude() looks the row up again, so
    // such a late deletion is still noticed.
    running_.erase(id);
  }
  try {
    conclude(job, result, failure, cancelled);
  } catch (...) {
    // Settling the job threw, so its outcome may not be stored; the job's own failure, if there
    // was one, is kept as the reason over the new error.
    fail_later(id, failure_reason(failure ? failure : std::current_exception(), jobs_dir_));
  }
}

void JobRunner::conclude(const JobRow& job, std::optional<TranscriptResult>& result, std::exception_ptr failure,
                         bool cancelled) {
  const std::string& id = job.id;
  if (!jobs_.get(id)) {
    // Deleted while running: its folder goes now that the pipeline is done with it.
    std::error_code ec;
    std::filesystem::remove_all(job_dir(id), ec);
    hub_.post(id, -1, "Job deleted", true);
    return;
  }
  bool stopping;
  {
    std::lock_guard l(mu_);
    stopping = stopping_;
  }
  // The flag alone does not mean a shutdown, since a deletion and a failed progress write set it
  // too. With both true the job is requeued even if a result came back.
  if (cancelled && stopping) {
    // An orderly shutdown: the job starts over at the next start.
    jobs_.requeue(id);
    return;
  }
  if (!result || failure) {
    std::string reason = failure ? failure_reason(failure, jobs_dir_) : "transcription failed";
    jobs_.fail(id, reason);
    hub_.post(id, -1, reason, true);
    return;
  }
  if (result->model_used.empty()) result->model_used = job.model;
  // Runs before complete(), so the row does not read as complete until the hook is done; a hook
  // that throws is logged and the job still completes.
  if (on_finished_) {
    try {
      on_finished_(id, *result);
    } catch (...) {
      std::fprintf(stderr, "quorvane-server: job %s: after-run step failed: %s\n", id.c_str(),
                   describe(std::current_exception()).c_str());
    }
  }
  // Stored without speaker matches. The replace handler swaps invalid UTF-8 for the replacement
  // character, where the default one would throw and turn a finished job into a failed one.
  jobs_.complete(id, result->model_used,
                 result_to_json(*result, json::object()).dump(-1, ' ', false, json::error_handler_t::replace));
  hub_.post(id, 1, "Complete", true);
}

void JobRunner::fail_later(const std::string& id, const std::string& reason) {
  std::fprintf(stderr, "quorvane-server: job %s failed (%s); the failure is recorded once the database takes it\n",
               id.c_str(), reason.c_str());
  hub_.post(id, -1, reason, true);
  {
    std::lock_guard l(mu_);
    unwritten_failures_[id] = reason;
  }
  // Idle workers may be in the wait without a timeout; waking them moves them to the one-second
  // wait that retries the write.
  cv_.notify_all();
}

void JobRunner::write_pending_failures() {
  std::map<std::string, std::string> pending;
  {
    std::lock_guard l(mu_);
    // Taking the whole map lets the writes run without mu_; a reason that cannot be written goes
    // back by emplace, which keeps a newer one recorded meanwhile.
    pending.swap(unwritten_failures_);
  }
  for (const auto& [id, reason] : pending) {
    try {
      jobs_.fail(id, reason);
    } catch (...) {
      std::lock_guard l(mu_);
      unwritten_failures_.emplace(id, reason);
    }
  }
}

}  // namespace qv
