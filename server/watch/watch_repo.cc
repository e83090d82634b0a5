/*
 * Keeps the configuration as JSON text in a single row, and one row per watched path with the job
 * last made from it. record_job puts a path into the queued state, queued_files lists the paths
 * still in it, and set_file_state replaces that state.
 */
#include "watch/watch_repo.hh"

#include "db/query.hh"

namespace qv {
namespace {

const Columns<WatchFileRow> kFile{
    {"path", &WatchFileRow::path},     {"size", &WatchFileRow::size},   {"mtime", &WatchFileRow::mtime},
    {"job_id", &WatchFileRow::job_id}, {"state", &WatchFileRow::state}, {"error", &WatchFileRow::error},
};

}  // namespace

std::optional<json> WatchRepo::config() {
  auto stored = first_row(db_, "SELECT config FROM watch_config WHERE id = 1", value<std::string>);
  if (!stored) return std::nullopt;
  json j = json::parse(*stored, nullptr, false);
  // With exceptions turned off, unreadable text parses to a discarded value, which is no object
  // either; the caller then starts from the defaults.
  if (!j.is_object()) return std::nullopt;
  return j;
}

// Invalid UTF-8 is replaced, since dump would otherwise throw on it.
void WatchRepo::save_config(const json& config) {
  run(db_,
      "INSERT INTO watch_config (id, config) VALUES (1, ?) ON CONFLICT (id) DO UPDATE SET config = excluded.config",
      config.dump(-1, ' ', false, json::error_handler_t::replace));
}

std::optional<WatchFileRow> WatchRepo::file(const std::string& path) {
  return first_row(db_, kFile.select("FROM watch_files WHERE path = ?"), kFile, path);
}

void WatchRepo::record_job(const std::string& path, int64_t size, int64_t mtime, const std::string& job_id) {
  run(db_,
      "INSERT INTO watch_files (path, size, mtime, job_id, state, updated_at) VALUES (?, ?, ?, ?, 'queued', ?) "
      "ON CONFLICT (path) DO UPDATE SET size = excluded.size, mtime = excluded.mtime, job_id = excluded.job_id, "
      "state = 'queued', error = NULL, updated_at = excluded.updated_at",
      path, size, mtime, job_id, now_iso8601());
}

// A path without a row is left unrecorded, as UPDATE adds none.
void WatchRepo::set_file_state(const std::string& path, const std::string& state,
                               const std::optional<std::string>& error) {
  run(db_, "UPDATE watch_files SET state = ?, error = ?, updated_at = ? WHERE path = ?", state, error, now_iso8601(),
      path);
}

std::vector<WatchFileRow> WatchRepo::queued_files() {
  return all_rows(db_, kFile.select("FROM watch_files WHERE state = 'queued' ORDER BY updated_at"), kFile);
}

}  // namespace qv
