// A backup of a data folder in one ZIP file, taken while the server runs and writes: the
// database as of one moment (SQLite's online backup), every file of the data folder, the
// recordings outside it that the database names, and SHA256SUMS over all of them.
#pragma once

#include <cstdint>
#include <string>

namespace qv::backup {

struct Summary {
  size_t files = 0;    // in the archive besides the checksum list and the manifest
  uint64_t bytes = 0;  // their size
  int attempts = 0;    // snapshots taken: another when a file the first named went away
  size_t skipped = 0;  // of a restore: files outside the data folder left as they were
};

// Writes the backup of data_dir to file (whole or not at all). Throws std::runtime_error with
// the reason, std::system_error on a full disk.
Summary make(const std::string& data_dir, const std::string& file);

// Restores file into data_dir, which must be empty or absent; every file is checked against the
// checksum list and the database against SQLite's integrity check. Files the restored database
// names outside the data folder are put back where none is. On failure nothing is left in data_dir.
Summary restore(const std::string& file, const std::string& data_dir);

}  // namespace qv::backup
