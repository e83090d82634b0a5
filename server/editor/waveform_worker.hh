// One thread that computes waveforms off the request path, one at a time: decoding an hour of
// audio takes seconds, which no request may wait for.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace qv::editor {

class WaveformWorker {
 public:
  WaveformWorker() = default;
  ~WaveformWorker();
  WaveformWorker(const WaveformWorker&) = delete;
  WaveformWorker& operator=(const WaveformWorker&) = delete;

  // Queues work for the segment unless some is already queued or running for it. The thread
  // starts with the first request; after stop() nothing is queued.
  void request(const std::string& segment_id, std::function<void()> work);
  // Why the segment's last work failed, told once.
  std::optional<std::string> take_failure(const std::string& segment_id);
  // Waits for the work under way; what is still queued is dropped.
  void stop();

 private:
  void loop();

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::pair<std::string, std::function<void()>>> queue_;
  std::set<std::string> busy_;  // queued or running
  std::map<std::string, std::string> failures_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace qv::editor
