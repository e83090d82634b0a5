// The face of the watch-folder domain: its configuration, which the editorial workflow reads
// too, and the recordings it finds in document sub-folders, for whoever makes documents of them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/json.hh"

namespace qv {

class Database;
class JobsDomain;
class Pipeline;
class Router;
class WatchRepo;
class WatchService;
struct ServerOptions;

namespace watch {

class FolderRules;

// The configuration record in typed form, its folders resolved.
struct Settings {
  bool enabled = false;
  std::string infolder, outfolder, video_dir;
  int poll_interval = 10;
  std::string default_model;
  bool default_diarize = true;
  bool auto_delete_source = false;
  std::string output_name_template;
  std::vector<std::string> output_formats;
  bool editorial_mode = false;
  double overlap_seconds = 2;
  bool preserve_video = true;
};

}  // namespace watch

// The stored configuration record. Safe from any thread.
class WatchConfig {
 public:
  // Folders must lie inside watch_root (or the data folder's watch/); models are the server's.
  WatchConfig(WatchRepo& repo, std::string data_dir, const std::string& watch_root, Pipeline& pipeline);
  ~WatchConfig();

  json record();
  // Validates and stores a change (ApiError 400 naming the member; nothing stored then); the
  // listeners hear of it at once.
  json update(const json& body);
  watch::Settings settings();
  void on_changed(std::function<void()> listener);

 private:
  std::vector<std::string> model_names();

  WatchRepo& repo_;
  std::string data_dir_;
  Pipeline& pipeline_;
  std::unique_ptr<watch::FolderRules> folders_;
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

class WatchDomain {
 public:
  WatchDomain(Router& router, Database& db, JobsDomain& jobs, Pipeline& pipeline, const ServerOptions& opts);
  ~WatchDomain();

  // The thread that looks into the folder.
  void start();
  void stop();

  WatchConfig& config() { return *config_; }
  // Called on the watch thread with the settled files of the document sub-folders, at each look
  // in editorial mode.
  using DocumentFilesListener = std::function<void(const std::vector<DocumentFile>&)>;
  void on_document_files(DocumentFilesListener listener);

 private:
  void register_routes(Router& router);

  std::unique_ptr<WatchRepo> repo_;
  std::unique_ptr<WatchConfig> config_;
  std::unique_ptr<WatchService> service_;
};

}  // namespace qv
