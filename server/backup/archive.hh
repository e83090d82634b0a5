// What a backup and a restore share: the names inside the archive, the database connection,
// the files a database names and the checksums.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

namespace qv::backup {

inline constexpr const char* kDatabase = "quorvane.db";
inline constexpr const char* kChecksums = "SHA256SUMS";
inline constexpr const char* kManifest = "backup.json";
inline constexpr const char* kDataPrefix = "data/";        // the data folder's files
inline constexpr const char* kOutsidePrefix = "outside/";  // then the absolute path, less its first '/'
inline constexpr int kFormat = 1;

// An open connection, closed with its owner.
class Connection {
 public:
  explicit Connection(const std::string& path, bool create = false);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  sqlite3* get() const { return db_; }
  // The first column of every row of sql; nothing when its table (unless empty) is absent.
  std::vector<std::string> texts(const std::string& sql, const std::string& table) const;
  void exec(const std::string& sql) const;
  // Runs sql with params bound in order; nothing when table is absent.
  void run(const std::string& sql, const std::vector<std::string>& params, const std::string& table) const;
  bool has_table(const std::string& table) const;

 private:
  sqlite3* db_ = nullptr;
};

// The files and folders (absolute) that the database names: each job's folder, each segment's
// recording and playback copy, each merged document's exports.
std::vector<std::string> named_paths(const Connection& db, const std::string& data_dir);

// The lower-case hex SHA-256 of a file's bytes.
std::string sha256_of_file(const std::string& path);

// True when path is folder or lies inside it (both absolute and normal).
bool is_within(const std::string& path, const std::string& folder);

}  // namespace qv::backup
