/*
 * Runs queued jobs one by one on a single thread, which the first request starts. Callers and
 * loop() share the queue, the busy ids and the failures under mu_, but a job itself runs unlocked,
 * so requests never wait for it. An id stays busy from request() until its job has ended.
 */
#include "editor/waveform_worker.hh"

#include <cstdio>

namespace qv::editor {

WaveformWorker::~WaveformWorker() { stop(); }

void WaveformWorker::request(const std::string& segment_id, std::function<void()> work) {
  std::lock_guard l(mu_);
  // stopping_ is tested first, so a request refused after stop() leaves no id in busy_.
  if (stopping_ || !busy_.insert(segment_id).second) return;
  failures_.erase(segment_id);
  queue_.emplace_back(segment_id, std::move(work));
  if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
  cv_.notify_one();
}

std::optional<std::string> WaveformWorker::take_failure(const std::string& segment_id) {
  std::lock_guard l(mu_);
  auto it = failures_.find(segment_id);
  if (it == failures_.end()) return std::nullopt;
  std::string why = std::move(it->second);
  failures_.erase(it);
  return why;
}

void WaveformWorker::stop() {
  {
    std::lock_guard l(mu_);
    stopping_ = true;
    queue_.clear();
  }
  cv_.notify_all();
  // Joined with mu_ released, because loop() needs it to see stopping_ and to record the end of a
  // running job.
  if (thread_.joinable()) thread_.join();
}

void WaveformWorker::loop() {
  for (;;) {
    std::pair<std::string, std::function<void()>> next;
    {
      std::unique_lock l(mu_);
      cv_.wait(l, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    std::optional<std::string> failure;
    // Nothing may leave this thread: an exception here would end the whole server.
    try {
      next.second();
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown error";
    }
    if (failure)
      std::fprintf(stderr, "quorvane-server: waveform of segment %s: %s\n", next.first.c_str(), failure->c_str());
    // One lock covers both changes, so nobody finds the segment idle with its failure still
    // missing.
    std::lock_guard l(mu_);
    busy_.erase(next.first);
    if (failure) failures_[next.first] = *failure;
  }
}

}  // namespace qv::editor
