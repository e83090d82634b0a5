/*
 * Gives backup and restore their common database access, path list and file hashing. A Connection
 * owns one SQLite handle from its constructor to its destructor. Its texts and run ask has_table
 * first when given a table name, so a database without that table yields nothing instead of an
 * error. named_paths is built on texts, and each_row does the stepping for both texts and run.
 */
#include "backup/archive.hh"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace qv::backup {

Connection::Connection(const std::string& path, bool create) {
  int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
  // SQLite can hand back a handle even when opening fails. It carries the message and must be
  // closed here, since the destructor does not run for an object whose constructor throws.
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    std::string err = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw std::runtime_error("cannot open the database " + path + ": " + err);
  }
  // The server holds the writer's lock for a transaction at a time; wait it out.
  sqlite3_busy_timeout(db_, 30'000);
}

Connection::~Connection() { sqlite3_close(db_); }

void Connection::exec(const std::string& sql) const {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    // The message is copied into a string before sqlite3_free releases it.
    std::string why = err ? err : sqlite3_errmsg(db_);
    sqlite3_free(err);
    throw std::runtime_error("database: " + why);
  }
}

bool Connection::has_table(const std::string& table) const {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", -1, &st, nullptr) !=
      SQLITE_OK)
    throw std::runtime_error(std::string("database: ") + sqlite3_errmsg(db_));
  sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  bool present = sqlite3_step(st) == SQLITE_ROW;
  sqlite3_finalize(st);
  return present;
}

namespace {

// Steps sql with params to its end, calling row for each row.
template <typename Row>
void each_row(sqlite3* db, const std::string& sql, const std::vector<std::string>& params, Row row) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
    throw std::runtime_error(std::string("database: ") + sqlite3_errmsg(db));
  // SQLite numbers parameters from 1, so params[0] is bound to the first placeholder.
  for (size_t i = 0; i < params.size(); ++i) sqlite3_bind_text(st, int(i + 1), params[i].c_str(), -1, SQLITE_TRANSIENT);
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) row(st);
  // The statement is finalized before the result is judged, so a failed step releases it too; rc
  // still holds the step's own code.
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) throw std::runtime_error(std::string("database: ") + sqlite3_errstr(rc));
}

}  // namespace

std::vector<std::string> Connection::texts(const std::string& sql, const std::string& table) const {
  std::vector<std::string> out;
  if (!table.empty() && !has_table(table)) return out;
  each_row(db_, sql, {}, [&](sqlite3_stmt* st) {
    // A NULL column gives a null pointer and is skipped, so the result can have fewer entries than
    // the query has rows.
    if (auto* t = sqlite3_column_text(st, 0)) out.emplace_back(reinterpret_cast<const char*>(t));
  });
  return out;
}

void Connection::run(const std::string& sql, const std::vector<std::string>& params, const std::string& table) const {
  if (has_table(table)) each_row(db_, sql, params, [](sqlite3_stmt*) {});
}

std::vector<std::string> named_paths(const Connection& db, const std::string& data_dir) {
  std::vector<std::string> out;
  auto add = [&](std::vector<std::string> found) {
    for (auto& p : found)
      if (!p.empty()) out.push_back(p.front() == '/' ? std::move(p) : data_dir + "/" + p);
  };
  add(db.texts("SELECT 'jobs/' || id FROM jobs", "jobs"));
  add(db.texts("SELECT source_path FROM editorial_segments", "editorial_segments"));
  add(db.texts("SELECT video_path FROM editorial_segments WHERE video_path IS NOT NULL", "editorial_segments"));
  // json_each makes one row for each entry of export_files, so a document with two exports gives
  // two paths.
  add(
      db.texts("SELECT 'editorial/' || d.id || '/exports/' || e.value FROM editorial_documents d, "
               "json_each(d.export_files) e",
               "editorial_documents"));
  return out;
}

std::string sha256_of_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "Could not read " + path);
  std::unique_ptr<GChecksum, decltype(&g_checksum_free)> sum(g_checksum_new(G_CHECKSUM_SHA256), g_checksum_free);
  // The file is hashed in pieces of 1 MiB, so memory use does not grow with a long recording.
  std::vector<unsigned char> buf(1 << 20);
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close may overwrite errno, so the read's error is saved first.
      int err = errno;
      ::close(fd);
      throw std::system_error(err, std::generic_category(), "Could not read " + path);
    }
    if (n == 0) break;
    g_checksum_update(sum.get(), buf.data(), n);
  }
  ::close(fd);
  // The checksum owns this text; the returned string copies it before sum is freed.
  return g_checksum_get_string(sum.get());
}

bool is_within(const std::string& path, const std::string& folder) {
  // A common prefix is not enough: "/data2" begins with "/data" but goes on with "2", so it is
  // outside, while "/data/jobs" is inside. The folder "/" already ends in the slash and needs its
  // own case.
  if (path.compare(0, folder.size(), folder) != 0) return false;
  return path.size() == folder.size() || path[folder.size()] == '/' || folder == "/";
}

}  // namespace qv::backup
