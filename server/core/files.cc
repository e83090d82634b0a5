/*
 * Deletes file trees and measures free space without reporting failure: a file system that cannot
 * be queried counts as having unlimited room, not as full.
 */
#include "core/files.hh"

#include <sys/statvfs.h>

#include <filesystem>

namespace qv {

void remove_tree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

uint64_t free_bytes(const std::string& path) {
  struct statvfs st {};
  if (statvfs(path.c_str(), &st) != 0) return UINT64_MAX;
  // f_bavail leaves out blocks reserved for root and is counted in units of f_frsize.
  return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
}

}  // namespace qv
