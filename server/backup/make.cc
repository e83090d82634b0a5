// Taking a backup. The database is copied first, as of one moment; the files are then linked
// into a staging folder (instant, and a link outlives the server deleting its file). The server
// writes a file before the row that names it and deletes the row before the file, so a file the
// copy names and the staging lacks was deleted after the copy was taken, or was never there: the
// copy is taken again until the files it names and lacks are the ones the copy before lacked.
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <system_error>

#include "backup/archive.hh"
#include "backup/backup.hh"
#include "core/clock.hh"
#include "core/json.hh"
#include "pipeline/whole_file.hh"

namespace qv::backup {
namespace {

namespace fs = std::filesystem;

constexpr int kAttempts = 5;

// Removes its folder, whatever happens.
struct Staging {
  std::string dir;
  ~Staging() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

void copy_database(const std::string& from, const std::string& to) {
  Connection src(from), dst(to, true);
  sqlite3_backup* b = sqlite3_backup_init(dst.get(), "main", src.get(), "main");
  if (!b) throw std::runtime_error(std::string("cannot copy the database: ") + sqlite3_errmsg(dst.get()));
  int rc;
  // All pages in one step: one read transaction, so one moment, while the server goes on writing.
  while ((rc = sqlite3_backup_step(b, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED) sqlite3_sleep(50);
  sqlite3_backup_finish(b);
  if (rc == SQLITE_FULL) throw std::system_error(ENOSPC, std::generic_category(), "Could not copy the database");
  if (rc != SQLITE_DONE) throw std::runtime_error(std::string("cannot copy the database: ") + sqlite3_errstr(rc));
}

// A link to from at to, or a copy where no link can be made (another file system) or where
// someone other than the server may still be writing the file: a link would follow the
// writing, and the archive would then not match the checksum taken of it.
void place(const fs::path& from, const fs::path& to, bool copy = false) {
  fs::create_directories(to.parent_path());
  if (!copy && ::link(from.c_str(), to.c_str()) == 0) return;
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  // Gone meanwhile: the check after finds out whether it mattered.
  if (ec && ec != std::errc::no_such_file_or_directory) throw fs::filesystem_error("cannot back up", from, ec);
}

// Work space the server empties at each start: half-received uploads, decoded audio.
bool is_scratch(const std::string& rel, const std::string& name) {
  return rel == "tmp" || rel == "editorial/work" || name.rfind(".decode-", 0) == 0;
}

// Links the data folder's files (but the live database, scratch space and half-written parts)
// under staged.
void stage_data_folder(const fs::path& data, const fs::path& staged) {
  std::error_code ec;
  fs::create_directories(staged);
  for (auto it = fs::recursive_directory_iterator(data, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path rel = fs::relative(it->path(), data);
    const std::string name = it->path().filename().string();
    if ((it.depth() == 0 && name.rfind(kDatabase, 0) == 0) || pipeline::is_part_file(name)) continue;
    if (is_scratch(rel.string(), name)) {
      if (it->is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink(ec)) {
      std::fprintf(stderr, "quorvane-server: backup: %s is a link, not backed up\n", it->path().c_str());
      continue;
    }
    if (it->is_directory(ec))
      fs::create_directories(staged / rel);
    else if (it->is_regular_file(ec))
      place(it->path(), staged / rel, rel.begin()->string() == "watch");  // the watch folder's are the user's
  }
  if (ec && ec != std::errc::no_such_file_or_directory)
    throw std::runtime_error("cannot read the data folder: " + ec.message());
}

fs::path staged_place(const std::string& path, const fs::path& data, const fs::path& stage) {
  if (is_within(path, data.string())) return stage / "data" / fs::relative(path, data);
  return stage / "outside" / path.substr(1);
}

// One attempt: the paths the copied database names that the staging lacks.
std::set<std::string> stage(const fs::path& data, const fs::path& stage_dir) {
  std::error_code ec;
  fs::remove_all(stage_dir, ec);
  fs::create_directories(stage_dir);
  const std::string db_copy = (stage_dir / kDatabase).string();
  copy_database((data / kDatabase).string(), db_copy);
  std::vector<std::string> named;
  {
    Connection copy(db_copy);
    named = named_paths(copy, data.string());
  }
  stage_data_folder(data, stage_dir / "data");
  std::set<std::string> missing;
  for (const auto& p : named) {
    fs::path n = fs::path(p).lexically_normal();
    fs::path staged = staged_place(n.string(), data, stage_dir);
    if (!is_within(n.string(), data.string()) && fs::is_regular_file(n, ec)) place(n, staged, true);
    if (!fs::exists(staged, ec)) missing.insert(n.string());
  }
  return missing;
}

[[noreturn]] void zip_failed(zip_t* za, const std::string& what) {
  zip_error_t* e = zip_get_error(za);
  int sys = zip_error_system_type(e) == ZIP_ET_SYS ? zip_error_code_system(e) : 0;
  std::string why = zip_error_strerror(e);
  if (sys == ENOSPC || sys == EDQUOT) throw std::system_error(sys, std::generic_category(), what);
  throw std::runtime_error(what + ": " + why);
}

void add_file(zip_t* za, const std::string& name, const std::string& path, bool compress) {
  zip_source_t* src = zip_source_file(za, path.c_str(), 0, -1);
  if (!src) zip_failed(za, "cannot add " + path);
  zip_int64_t i = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8);
  if (i < 0) {
    zip_source_free(src);
    zip_failed(za, "cannot add " + name);
  }
  // Recordings and videos are compressed already; the database is mostly text.
  if (!compress) zip_set_file_compression(za, zip_uint64_t(i), ZIP_CM_STORE, 0);
}

void add_text(zip_t* za, const std::string& name, const std::string& text) {
  // libzip reads the buffer at zip_close, so it is copied.
  void* copy = std::malloc(text.size() ? text.size() : 1);
  std::memcpy(copy, text.data(), text.size());
  zip_source_t* src = zip_source_buffer(za, copy, text.size(), 1);
  if (!src || zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) zip_failed(za, "cannot add " + name);
}

}  // namespace

Summary make(const std::string& data_dir, const std::string& file) {
  std::error_code ec;
  const fs::path data = fs::weakly_canonical(fs::absolute(data_dir));
  if (!fs::is_regular_file(data / kDatabase, ec)) throw std::runtime_error("no database in " + data.string());
  const fs::path target = fs::weakly_canonical(fs::absolute(file));
  if (is_within(target.string(), data.string()))
    throw std::runtime_error("the backup must be written outside the data folder " + data.string());
  if (fs::is_directory(target, ec)) throw std::runtime_error(target.string() + " is a folder");

  Summary sum;
  // Scratch space of the data folder: on its file system (links), and swept at a server's start.
  Staging staging{(data / "tmp" / ("backup-" + std::to_string(::getpid()))).string()};
  // A file missing again from a new copy is simply not there (a recording someone deleted);
  // one the new copy no longer names was deleted with its record meanwhile.
  std::set<std::string> missing, before;
  do {
    if (++sum.attempts > kAttempts)
      throw std::runtime_error(
          "files kept going away while the backup was taken; try again when the server is quieter");
    before = std::move(missing);
    missing = stage(data, staging.dir);
  } while (!std::includes(before.begin(), before.end(), missing.begin(), missing.end()));
  for (const auto& p : missing)
    std::fprintf(stderr, "quorvane-server: backup: %s is named by a record but not there; left out\n", p.c_str());

  // Entry name → staged file, in name order.
  std::map<std::string, std::string> entries;
  entries[kDatabase] = staging.dir + "/" + kDatabase;
  for (const char* prefix : {kDataPrefix, kOutsidePrefix}) {
    const fs::path root = fs::path(staging.dir) / fs::path(prefix).parent_path();
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_regular_file()) entries[prefix + fs::relative(it->path(), root).string()] = it->path().string();
  }
  std::string sums;
  for (const auto& [name, path] : entries) {
    sums += sha256_of_file(path) + "  " + name + "\n";
    sum.bytes += fs::file_size(path);
  }
  sum.files = entries.size();
  json manifest = {
      {"format", kFormat}, {"created_at", now_iso8601()}, {"data_dir", data.string()}, {"files", sum.files}};

  pipeline::write_whole(target.string(), [&](const std::string& part) {
    int err = 0;
    zip_t* za = zip_open(part.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za) throw std::runtime_error("cannot create " + part);
    try {
      for (const auto& [name, path] : entries) add_file(za, name, path, name == kDatabase);
      add_text(za, kChecksums, sums);
      add_text(za, kManifest, manifest.dump(2) + "\n");
    } catch (...) {
      zip_discard(za);
      throw;
    }
    if (zip_close(za) != 0) {
      try {
        zip_failed(za, "Could not write the backup");
      } catch (...) {
        zip_discard(za);
        throw;
      }
    }
  });
  return sum;
}

}  // namespace qv::backup
