// The thread that transcribes pending segments, one at a time in document order, through the
// pipeline, and keeps a playback copy of each video. A segment stays pending until it is done, so
// a restart takes up whatever was left.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace qv {

class EditorialService;
class Pipeline;
class WatchConfig;

class IngestWorker {
 public:
  // Transcribes with the watch folder's model; work files and video copies as it says.
  IngestWorker(EditorialService& editorial, WatchConfig& watch, Pipeline& pipeline, std::string data_dir);
  ~IngestWorker();

  void start();
  void stop();  // an ingest under way is cancelled and stays pending
  void wake();
  bool running();

 private:
  void loop();
  void ingest(const std::string& segment_id);

  EditorialService& editorial_;
  WatchConfig& watch_;
  Pipeline& pipeline_;
  std::string data_dir_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  bool woken_ = false;
  std::atomic<bool> cancel_{false};
  std::thread thread_;
};

}  // namespace qv
