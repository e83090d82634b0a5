// The watch folder's stored configuration and the files it has turned into jobs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hh"
#include "core/json.hh"
#include "db/database.hh"

namespace qv {

struct WatchFileRow {
  std::string path;
  int64_t size = 0, mtime = 0;
  std::optional<std::string> job_id;
  std::string state;  // queued, done, failed
  std::optional<std::string> error;
};

class WatchRepo {
 public:
  explicit WatchRepo(Database& db) : db_(db) {}

  std::optional<json> config();
  void save_config(const json& config);

  std::optional<WatchFileRow> file(const std::string& path);
  // Records a file handed to a job (a new version of a file replaces the old record).
  void record_job(const std::string& path, int64_t size, int64_t mtime, const std::string& job_id);
  void set_file_state(const std::string& path, const std::string& state, const std::optional<std::string>& error);
  std::vector<WatchFileRow> queued_files();

 private:
  Database& db_;
};

}  // namespace qv
