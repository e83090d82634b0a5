/*
 * Replaces files in one step: write_whole lets a caller's function fill a part file in the
 * target's own folder, syncs it and renames it over the target, so a reader finds the old file or
 * the new one. Text writes and copies are built on it. Parts share a name prefix, by which
 * remove_parts finds those a crash left.
 */
#include "whole_file.hh"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

namespace qv::pipeline {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(int err, const std::string& what) {
  throw std::system_error(err, std::generic_category(), what);
}

std::string part_name() {
  // A generator per thread needs no lock, and 64 random bits make two writers in one folder very
  // unlikely to meet on a name.
  thread_local std::mt19937_64 random{std::random_device{}()};
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(random()));
  return std::string(kPartPrefix) + hex;
}

}  // namespace

bool is_part_file(std::string_view file_name) { return file_name.substr(0, kPartPrefix.size()) == kPartPrefix; }

void write_all(int fd, std::string_view bytes, const std::string& what) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as an I/O error, as trying again could go on without end; a short
    // write goes round for the rest.
    if (n <= 0) fail(n < 0 ? errno : EIO, "Could not write " + what);
    bytes.remove_prefix(size_t(n));
  }
}

void sync_path(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(errno, "Could not open " + path);
  int rc = ::fsync(fd), err = errno;
  ::close(fd);
  // A folder on a file system that cannot sync one is still renamed into.
  if (rc != 0 && err != EINVAL && err != EROFS) fail(err, "Could not sync " + path);
}

// produce must have closed or flushed its file when it returns: sync_path opens the path anew and
// reaches only what the system already holds.
void write_whole(const std::string& target, const std::function<void(const std::string& part)>& produce) {
  fs::path t(target);
  const std::string folder = t.parent_path().empty() ? "." : t.parent_path().string();
  const std::string part = folder + "/" + part_name();
  try {
    produce(part);
    sync_path(part);
    if (::rename(part.c_str(), target.c_str()) != 0) fail(errno, "Could not store " + target);
  } catch (...) {
    ::unlink(part.c_str());
    throw;
  }
  // The rename itself reaches the disk with its folder; the file is whole either way.
  try {
    sync_path(folder);
  } catch (const std::system_error&) {
  }
}

void write_whole_text(const std::string& target, std::string_view text) {
  write_whole(target, [&](const std::string& part) {
    int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) fail(errno, "Could not create " + target);
    try {
      write_all(fd, text, target);
    } catch (...) {
      ::close(fd);
      throw;
    }
    // Some file systems report a failed write only at close, so its result counts too.
    if (::close(fd) != 0) fail(errno, "Could not write " + target);
  });
}

void copy_whole(const std::string& source, const std::string& target) {
  write_whole(target, [&](const std::string& part) { fs::copy_file(source, part); });
}

// Must not run beside a write, whose part it would take away before the rename. A part that cannot
// be removed is passed over and not counted.
size_t remove_parts(const std::string& folder, bool recursive) {
  size_t removed = 0;
  std::error_code ec;
  auto take = [&](const fs::directory_entry& e) {
    std::error_code err;
    if (is_part_file(e.path().filename().string()) && e.is_regular_file(err) && fs::remove(e.path(), err)) ++removed;
  };
  if (recursive) {
    for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      take(*it);
  } else {
    for (const auto& e : fs::directory_iterator(folder, ec)) take(e);
  }
  return removed;
}

}  // namespace qv::pipeline
