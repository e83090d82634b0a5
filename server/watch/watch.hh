// What other domains may use of the watch folder: its configuration and the files it finds in a
// document's sub-folder.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/json.hh"
#include "watch/watch_config.hh"

namespace qv {

class Services;
class WatchRepo;

// The stored configuration record, shared by the folder's scanner and the editorial workflow.
// Safe from any thread.
class WatchConfig {
 public:
  explicit WatchConfig(Services& s);

  json record();
  // Validates and stores a change (ApiError 400 naming the member; nothing stored then); the
  // listeners hear of it at once.
  json update(const json& body);
  watch::Settings settings();
  void on_changed(std::function<void()> listener);

 private:
  WatchRepo& repo_;
  std::string data_dir_;
  std::mutex mu_;
  json record_;
  std::vector<std::function<void()>> listeners_;
};

// A recording in a document's sub-folder that has stopped changing.
struct DocumentFile {
  std::string folder;  // the sub-folder's name
  std::string file_name;
  std::string path;
  int64_t size = 0, mtime = 0;
};

}  // namespace qv
