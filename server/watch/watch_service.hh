// The thread that looks into the watch folder's input folder. Each recording directly in it
// becomes a transcription job whose outputs are copied to the output folder; in editorial mode
// the settled files of each sub-folder go to the listeners of document files.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "watch/watch.hh"
#include "watch/watch_repo.hh"

namespace qv {

class WatchService {
 public:
  WatchService(WatchRepo& repo, WatchConfig& config, JobsDomain& jobs, std::string tmp_dir);
  ~WatchService();

  void start();
  void stop();

  using DocumentFilesListener = WatchDomain::DocumentFilesListener;
  void on_document_files(DocumentFilesListener listener);

 private:
  void loop();
  struct FileInfo;
  void scan(const watch::Settings& cfg);
  void scan_documents(const watch::Settings& cfg, const std::filesystem::path& root);
  void scan_jobs(const watch::Settings& cfg, const std::filesystem::path& root);
  std::filesystem::path inside_watch(const std::filesystem::path& entry, const std::filesystem::path& watch_root);
  std::vector<FileInfo> media_files(const std::filesystem::path& dir, const std::filesystem::path& watch_root);
  void collect_finished_jobs(const watch::Settings& cfg);
  // True once the file has kept its size and time since the last look and is a moment old.
  bool settled(const std::string& path, int64_t size, int64_t mtime);

  WatchRepo& repo_;
  WatchConfig& config_;
  JobsDomain& jobs_;
  std::string tmp_dir_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<DocumentFilesListener> document_listeners_;
  bool stopping_ = false;
  bool changed_ = false;
  std::thread thread_;
  std::map<std::string, std::pair<int64_t, int64_t>> seen_;  // path -> size, mtime at the last look
  std::set<std::string> skipped_links_;                      // said in the log already
};

}  // namespace qv
