// The watch folder: its configuration, and the thread that looks into the input folder. Out of
// editorial mode each recording becomes a transcription job whose outputs are copied to the
// output folder; in editorial mode each sub-folder is a document and its files are segments.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "core/json.hh"
#include "watch/watch_config.hh"
#include "watch/watch_repo.hh"

namespace qv {

class Services;

class WatchService {
 public:
  explicit WatchService(Services& s);
  ~WatchService();

  json config();
  // Validates and stores a change (ApiError 400 naming the member; nothing stored then) and
  // applies it at once.
  json update(const json& body);
  watch::Settings settings();

  void start();
  void stop();

 private:
  void loop();
  void scan(const watch::Settings& cfg);
  void scan_documents(const watch::Settings& cfg);
  void scan_jobs(const watch::Settings& cfg);
  void collect_finished_jobs(const watch::Settings& cfg);
  // True once the file has kept its size and time since the last look and is a moment old.
  bool settled(const std::string& path, int64_t size, int64_t mtime);

  Services& s_;
  WatchRepo& repo_;
  std::mutex mu_;
  std::condition_variable cv_;
  json config_;
  bool stopping_ = false;
  bool changed_ = false;
  std::thread thread_;
  std::map<std::string, std::pair<int64_t, int64_t>> seen_;  // path -> size, mtime at the last look
};

}  // namespace qv
