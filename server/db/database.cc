#include "db/database.hh"

#include <cstdio>
#include <string_view>
#include <vector>

#include "db/text_functions.hh"

namespace qv {

extern const std::vector<std::string_view> kMigrations;

Stmt::Stmt(sqlite3* db, std::string_view sql) : db_(db) {
  if (int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &st_, nullptr); rc != SQLITE_OK)
    throw DbError(std::string("prepare failed: ") + sqlite3_errmsg(db), rc & 0xff);
}

Stmt::~Stmt() { sqlite3_finalize(st_); }

Stmt& Stmt::bind(int i, std::string_view v) {
  sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  return *this;
}
Stmt& Stmt::bind(int i, int64_t v) {
  sqlite3_bind_int64(st_, i, v);
  return *this;
}
Stmt& Stmt::bind(int i, double v) {
  sqlite3_bind_double(st_, i, v);
  return *this;
}
Stmt& Stmt::bind_null(int i) {
  sqlite3_bind_null(st_, i);
  return *this;
}
Stmt& Stmt::bind(int i, Blob v) {
  sqlite3_bind_blob(st_, i, v.data, static_cast<int>(v.size), SQLITE_TRANSIENT);
  return *this;
}

bool Stmt::step() {
  int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw DbError(std::string("query failed: ") + sqlite3_errmsg(db_), rc & 0xff);
}

void Stmt::run() {
  while (step()) {
  }
}

Stmt& Stmt::reset() {
  sqlite3_reset(st_);
  sqlite3_clear_bindings(st_);
  return *this;
}

std::string Stmt::column_name(int col) const {
  const char* name = sqlite3_column_name(st_, col);
  return name ? name : "#" + std::to_string(col);
}
int64_t Stmt::integer(int col) const { return sqlite3_column_int64(st_, col); }

Database::Database(const std::string& path) {
  try {
    open(path, false);
  } catch (const DbError& e) {
    if (e.code != SQLITE_IOERR && e.code != SQLITE_FULL) throw;
    // On a full disk the shared index beside the database cannot be made; held by this
    // process alone, SQLite keeps that index in memory, so the server still starts.
    sqlite3_close(db_);
    db_ = nullptr;
    std::fprintf(stderr, "quorvane-server: %s: opening the database for this process alone\n", e.what());
    open(path, true);
  }
}

void Database::open(const std::string& path, bool exclusive) {
  register_text_functions();
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    std::string err = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw DbError("cannot open database " + path + ": " + err);
  }
  sqlite3_busy_timeout(db_, 5000);
  if (exclusive) exec("PRAGMA locking_mode=EXCLUSIVE");
  exec("PRAGMA journal_mode=WAL");
  // NORMAL in WAL mode never corrupts the file; a power cut may lose the last commit only.
  exec("PRAGMA synchronous=NORMAL");
  exec("PRAGMA foreign_keys=ON");
  migrate();
}

Database::~Database() { sqlite3_close(db_); }

void Database::exec(const char* sql) {
  char* err = nullptr;
  if (int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err); rc != SQLITE_OK) {
    std::string msg = err ? err : "unknown error";
    sqlite3_free(err);
    throw DbError(msg, rc & 0xff);
  }
}

void Database::migrate() {
  auto l = lock();
  int64_t version = 0;
  {
    Stmt st(db_, "PRAGMA user_version");
    if (st.step()) version = st.integer(0);
  }
  created_fresh_ = version == 0;
  for (size_t i = static_cast<size_t>(version); i < kMigrations.size(); ++i) {
    transaction([&] {
      std::string sql(kMigrations[i]);
      exec(sql.c_str());
      exec(("PRAGMA user_version=" + std::to_string(i + 1)).c_str());
    });
  }
}

}  // namespace qv
