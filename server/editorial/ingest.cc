/*
 * Transcribes pending segments on one background thread that sleeps until woken, then works
 * through the ids the repository lists. The stored status serves as the queue: a transcript or a
 * failure goes back through the editorial service, while a cancelled ingest reports neither, so
 * the next start finds the segment still pending. The mutex guards the flags the thread waits on;
 * the atomic cancel flag also reaches into a running transcription or video copy.
 */
#include "editorial/ingest.hh"

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "core/clock.hh"
#include "core/files.hh"
#include "editorial/editorial_service.hh"
#include "editorial/video.hh"
#include "watch/watch.hh"

namespace qv {
namespace fs = std::filesystem;

IngestWorker::IngestWorker(EditorialService& editorial, WatchConfig& watch, Pipeline& pipeline, std::string data_dir)
    : editorial_(editorial), watch_(watch), pipeline_(pipeline), data_dir_(std::move(data_dir)) {}

IngestWorker::~IngestWorker() { stop(); }

void IngestWorker::start() {
  std::lock_guard l(mu_);
  // A second start while the thread exists changes nothing; once stop has joined it, a new one can
  // be made.
  if (thread_.joinable()) return;
  // Has to come before the thread is created, since the thread makes its own folders under this
  // one.
  remove_tree(data_dir_ + "/editorial/work");  // what a transcription cut short by a crash left
  stopping_ = false;
  cancel_ = false;
  woken_ = true;  // segments left pending by an earlier run
  thread_ = std::thread([this] { loop(); });
}

void IngestWorker::stop() {
  {
    std::lock_guard l(mu_);
    stopping_ = true;
    cancel_ = true;
  }
  cv_.notify_all();
  // Joined without the mutex, which the loop needs in order to wake and see stopping_.
  if (thread_.joinable()) thread_.join();
}

void IngestWorker::wake() {
  {
    std::lock_guard l(mu_);
    woken_ = true;
  }
  cv_.notify_all();
}

bool IngestWorker::running() {
  std::lock_guard l(mu_);
  return thread_.joinable() && !stopping_;
}

void IngestWorker::loop() {
  auto& repo = editorial_.repo();
  for (;;) {
    {
      std::unique_lock l(mu_);
      cv_.wait(l, [&] { return stopping_ || woken_; });
      if (stopping_) return;
      // Cleared before the list is read: a wake during the pass sets it again and brings another
      // pass, so a segment added after the query is still found.
      woken_ = false;
    }
    // Nothing may leave this thread: an exception here would end the whole server.
    std::vector<std::string> pending;
    // A failed read leaves the list empty, and the thread waits for the next wake.
    try {
      pending = repo.pending_segment_ids();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "quorvane-server: editorial ingest: %s\n", e.what());
    }
    for (const auto& id : pending) {
      if (cancel_) return;
      try {
        ingest(id);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvane-server: editorial ingest of segment %s: %s\n", id.c_str(), e.what());
      } catch (...) {
        std::fprintf(stderr, "quorvane-server: editorial ingest of segment %s: unknown error\n", id.c_str());
      }
    }
  }
}

void IngestWorker::ingest(const std::string& id) {
  auto& editorial = editorial_;
  auto seg = editorial.repo().segment(id);
  // The list was read before the pass began, so the status is checked again here.
  if (!seg || seg->status != "pending") return;
  const watch::Settings cfg = watch_.settings();

  JobSpec spec;
  spec.job_id = id;
  spec.original_filename = seg->original_filename;
  spec.requested_model = cfg.default_model;
  spec.diarize = cfg.default_diarize;
  spec.created_at = now_iso8601();
  const std::string work = data_dir_ + "/editorial/work/" + id;
  fs::create_directories(work);
  TranscriptResult result;
  const auto began = std::chrono::steady_clock::now();
  try {
    result = pipeline_.run(
        seg->source_path, work, spec, [](double, const std::string&) {}, cancel_);
  } catch (const std::exception& e) {
    remove_tree(work);
    if (cancel_) return;  // stopped: the segment stays pending for the next start
    return editorial.fail_ingest(id, e.what());
  }
  remove_tree(work);
  std::printf("Editorial segment %s (%s): %.1f s of audio transcribed in %.1f s\n", id.c_str(),
              seg->original_filename.c_str(), result.duration,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
  std::fflush(stdout);

  std::optional<std::string> video;
  if (cfg.preserve_video) {
    auto streams = editorial::probe_streams(seg->source_path);
    if (streams.has_video) {
      std::string target = cfg.video_dir + "/" + id + ".webm";
      try {
        fs::create_directories(cfg.video_dir);
        editorial::make_playback_copy(seg->source_path, target, streams, cancel_);
        video = target;
      } catch (const std::exception& e) {
        // Cancelling here drops the finished transcript as well; the segment is transcribed again
        // after the next start.
        if (cancel_) return;
        // The transcript is still worth having; the segment is reviewed without its picture.
        std::fprintf(stderr, "quorvane-server: segment %s: %s\n", id.c_str(), e.what());
      }
    }
  }
  editorial.ingested(*seg);
  if (cancel_) return;
  editorial.finish_ingest(id, result, video.has_value(), video);
}

}  // namespace qv
