#include "db/database.hh"

#include <cstdio>
#include <string_view>
#include <vector>

#include "db/text_functions.hh"

namespace qv {

extern const std::vector<std::string_view> kMigrations;

Stmt::Stmt(sqlite3* db, std::string_view sql) : db_(db) {
  // The low byte of an extended result code is its primary code: SQLITE_IOERR_READ, 266, becomes
  // SQLITE_IOERR, 10.
  if (int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &st_, nullptr); rc != SQLITE_OK)
    throw DbError(std::string("prepare failed: ") + sqlite3_errmsg(db), rc & 0xff);
}

Stmt::~Stmt() { sqlite3_finalize(st_); }

Stmt& Stmt::bind(int i, std::string_view v) {
  // SQLITE_TRANSIENT has SQLite copy the bytes now, so v may be gone by the time step() runs.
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
  // SQLite takes a blob without data for NULL; an empty one is still a blob.
  if (v.size == 0)
    sqlite3_bind_zeroblob(st_, i, 0);
  else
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
  // sqlite3_reset keeps the old bindings; without this, a parameter not bound again would carry
  // its last value instead of NULL.
  sqlite3_clear_bindings(st_);
  return *this;
}

std::string Stmt::column_name(int col) const {
  const char* name = sqlite3_column_name(st_, col);
  return name ? name : "#" + std::to_string(col);
}
int64_t Stmt::integer(int col) const { return sqlite3_column_int64(st_, col); }

namespace {

// The read connections each thread holds now, one per database, with how many Readers use it.
struct Held {
  const Database* db;
  sqlite3* conn;
  int readers;
};
// Thread-local, so it needs no lock; a Reader must therefore end on the thread that made it.
thread_local std::vector<Held> t_held;

Held* held_by_this_thread(const Database* db) {
  for (auto& h : t_held)
    if (h.db == db) return &h;
  return nullptr;
}

}  // namespace

Database::Database(const std::string& path, size_t readers) : path_(path), max_readers_(readers) {
  if (path.empty() || path == ":memory:") max_readers_ = 0;  // nothing another connection could open
  try {
    open(path, false);
  } catch (const DbError& e) {
    if (e.code != SQLITE_IOERR && e.code != SQLITE_FULL) throw;
    // On a full disk the shared index beside the database cannot be made; held by this
    // process alone, SQLite keeps that index in memory, so the server still starts (and reads
    // through the one connection, as no other can open the file).
    sqlite3_close(db_);
    db_ = nullptr;
    std::fprintf(stderr, "quorvane-server: %s: opening the database for this process alone\n", e.what());
    max_readers_ = 0;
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
  // Has to come before the first access in WAL mode, or SQLite would already need the shared
  // index.
  if (exclusive) exec("PRAGMA locking_mode=EXCLUSIVE");
  exec("PRAGMA journal_mode=WAL");
  // NORMAL in WAL mode never corrupts the file; a power cut may lose the last commit only.
  exec("PRAGMA synchronous=NORMAL");
  exec("PRAGMA foreign_keys=ON");
  migrate();
}

Database::~Database() {
  for (sqlite3* c : idle_readers_) sqlite3_close(c);
  sqlite3_close(db_);
}

Database::Lock::Lock(Database& db) : db_(db) {
  db_.mu_.lock();
  // Only the outermost lock sets the owner, which holds_lock() reads without taking mu_.
  if (db_.lock_depth_++ == 0) db_.owner_.store(std::this_thread::get_id());
}

Database::Lock::~Lock() {
  if (--db_.lock_depth_ == 0) db_.owner_.store(std::thread::id());
  db_.mu_.unlock();
}

// The outermost level takes SQLite's write lock at BEGIN; inner ones open savepoints, which can
// share a name because SQLite resolves it to the newest. The depth rises only once the statement
// has succeeded, since a constructor that throws gets no destructor call to lower it.
Database::Level::Level(Database& db) : db_(db), outer_(db.tx_depth_ == 0) {
  db_.exec(outer_ ? "BEGIN IMMEDIATE" : "SAVEPOINT nested");
  ++db_.tx_depth_;
}

void Database::Level::commit() {
  db_.exec(outer_ ? "COMMIT" : "RELEASE nested");
  done_ = true;
}

Database::Level::~Level() {
  --db_.tx_depth_;
  // Calls sqlite3_exec directly, as exec() could throw out of a destructor. ROLLBACK TO undoes the
  // work but leaves the savepoint open, hence the RELEASE.
  if (!done_)
    sqlite3_exec(db_.db_, outer_ ? "ROLLBACK" : "ROLLBACK TO nested; RELEASE nested", nullptr, nullptr, nullptr);
}

sqlite3* Database::take_reader() {
  std::unique_lock l(readers_mu_);
  for (;;) {
    if (!idle_readers_.empty()) {
      sqlite3* c = idle_readers_.back();
      idle_readers_.pop_back();
      return c;
    }
    if (open_readers_ < max_readers_) break;
    reader_free_.wait(l);
  }
  // The slot is claimed before the lock is dropped, so other threads cannot exceed max_readers_
  // while this one opens the file.
  ++open_readers_;
  l.unlock();
  sqlite3* c = nullptr;
  if (sqlite3_open_v2(path_.c_str(), &c, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(c, 5000);
    return c;
  }
  std::fprintf(stderr, "quorvane-server: cannot open a read connection to %s (%s); reading through the writer\n",
               path_.c_str(), c ? sqlite3_errmsg(c) : "out of memory");
  sqlite3_close(c);
  l.lock();
  --open_readers_;
  reader_free_.notify_one();
  return nullptr;
}

void Database::give_back(sqlite3* conn) {
  {
    std::lock_guard l(readers_mu_);
    idle_readers_.push_back(conn);
  }
  reader_free_.notify_one();
}

Database::Reader::Reader(Database& db) : db_(db) {
  if (!db.holds_lock() && db.max_readers_ > 0) {
    // Sharing the held connection keeps a nested Reader from waiting for a slot that its own
    // thread occupies.
    if (Held* h = held_by_this_thread(&db)) {
      ++h->readers;
      conn_ = h->conn;
      return;
    }
    if ((conn_ = db.take_reader())) {
      t_held.push_back({&db, conn_, 1});
      return;
    }
  }
  writer_.emplace(db);
  conn_ = db.db_;
}

Database::Reader::~Reader() {
  if (writer_) return;
  Held* h = held_by_this_thread(&db_);
  if (--h->readers > 0) return;
  // Without this, a later Reader on this thread would use a connection that another thread may
  // have taken meanwhile.
  std::erase_if(t_held, [&](const Held& x) { return x.db == &db_; });
  db_.give_back(conn_);
}

Database::Snapshot::Snapshot(Database& db) : Reader(db) {
  // The writer's own view holds still while this thread holds it; a read connection's is made
  // to by a read transaction, unless an outer Snapshot has begun one.
  if (writer_ || !sqlite3_get_autocommit(conn_)) return;
  char* err = nullptr;
  // A plain BEGIN is deferred: the view is fixed by the first read after it, not by this call.
  if (sqlite3_exec(conn_, "BEGIN", nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "unknown error";
    sqlite3_free(err);
    throw DbError("cannot begin a read: " + msg);
  }
  began_ = true;
}

Database::Snapshot::~Snapshot() {
  // Runs before ~Reader, so the connection goes back to the pool with its transaction ended.
  if (began_) sqlite3_exec(conn_, "COMMIT", nullptr, nullptr, nullptr);
}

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
  // user_version counts the migrations applied: at 2 with 5 entries, indexes 2, 3 and 4 run and
  // leave it at 5. Each commits together with its new version, so after a failure the next start
  // resumes at the entry that failed. Entries must keep their order.
  for (size_t i = static_cast<size_t>(version); i < kMigrations.size(); ++i) {
    transaction([&] {
      std::string sql(kMigrations[i]);
      exec(sql.c_str());
      exec(("PRAGMA user_version=" + std::to_string(i + 1)).c_str());
    });
  }
}

}  // namespace qv
