#include "watch/watch_repo.hh"

namespace qv {

std::optional<json> WatchRepo::config() {
  auto l = db_.lock();
  Stmt st(db_.raw(), "SELECT config FROM watch_config WHERE id = 1");
  if (!st.step()) return std::nullopt;
  json j = json::parse(st.text(0), nullptr, false);
  if (!j.is_object()) return std::nullopt;
  return j;
}

void WatchRepo::save_config(const json& config) {
  auto l = db_.lock();
  Stmt st(
      db_.raw(),
      "INSERT INTO watch_config (id, config) VALUES (1, ?) ON CONFLICT (id) DO UPDATE SET config = excluded.config");
  st.bind(1, config.dump(-1, ' ', false, json::error_handler_t::replace)).run();
}

namespace {

constexpr const char* kFileSelect = "SELECT path, size, mtime, job_id, state, error FROM watch_files ";

WatchFileRow read_file(const Stmt& st) {
  WatchFileRow f;
  f.path = st.text(0);
  f.size = st.integer(1);
  f.mtime = st.integer(2);
  f.job_id = st.opt_text(3);
  f.state = st.text(4);
  f.error = st.opt_text(5);
  return f;
}

}  // namespace

std::optional<WatchFileRow> WatchRepo::file(const std::string& path) {
  auto l = db_.lock();
  Stmt st(db_.raw(), std::string(kFileSelect) + "WHERE path = ?");
  st.bind(1, path);
  if (!st.step()) return std::nullopt;
  return read_file(st);
}

void WatchRepo::record_job(const std::string& path, int64_t size, int64_t mtime, const std::string& job_id) {
  auto l = db_.lock();
  Stmt st(db_.raw(),
          "INSERT INTO watch_files (path, size, mtime, job_id, state, updated_at) VALUES (?, ?, ?, ?, 'queued', ?) "
          "ON CONFLICT (path) DO UPDATE SET size = excluded.size, mtime = excluded.mtime, job_id = excluded.job_id, "
          "state = 'queued', error = NULL, updated_at = excluded.updated_at");
  st.bind(1, path).bind(2, size).bind(3, mtime).bind(4, job_id).bind(5, now_iso8601()).run();
}

void WatchRepo::set_file_state(const std::string& path, const std::string& state,
                               const std::optional<std::string>& error) {
  auto l = db_.lock();
  Stmt st(db_.raw(), "UPDATE watch_files SET state = ?, error = ?, updated_at = ? WHERE path = ?");
  st.bind(1, state).bind(2, error).bind(3, now_iso8601()).bind(4, path).run();
}

std::vector<WatchFileRow> WatchRepo::queued_files() {
  auto l = db_.lock();
  Stmt st(db_.raw(), std::string(kFileSelect) + "WHERE state = 'queued' ORDER BY updated_at");
  std::vector<WatchFileRow> out;
  while (st.step()) out.push_back(read_file(st));
  return out;
}

}  // namespace qv
