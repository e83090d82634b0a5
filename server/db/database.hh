// The database: one connection that writes, one thread at a time (a recursive lock), and a few
// that only read, in WAL mode, so that a list or a search never waits for a long write and a
// kill -9 leaves the file consistent.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qv {

struct DbError : std::runtime_error {
  explicit DbError(const std::string& what, int code = SQLITE_ERROR) : std::runtime_error(what), code(code) {}
  int code;  // SQLite's primary result code: SQLITE_FULL, SQLITE_BUSY…
};

// Bytes bound as a BLOB (copied when bound).
struct Blob {
  const void* data;
  size_t size;
};

class Stmt {
 public:
  Stmt(sqlite3* db, std::string_view sql);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& bind(int i, std::string_view v);
  Stmt& bind(int i, const char* v) { return bind(i, std::string_view(v)); }
  Stmt& bind(int i, const std::string& v) { return bind(i, std::string_view(v)); }
  Stmt& bind(int i, int64_t v);
  Stmt& bind(int i, int v) { return bind(i, static_cast<int64_t>(v)); }
  Stmt& bind(int i, bool v) { return bind(i, static_cast<int64_t>(v)); }
  Stmt& bind(int i, double v);
  Stmt& bind(int i, Blob v);
  Stmt& bind_null(int i);
  template <typename T>
  Stmt& bind(int i, const std::optional<T>& v) {
    return v ? bind(i, *v) : bind_null(i);
  }
  // Binds the parameters 1, 2, … in order; a vector's items take one parameter each.
  template <typename... Args>
  Stmt& bind_all(const Args&... args) {
    [[maybe_unused]] int i = 0;
    (bind_next(i, args), ...);
    return *this;
  }

  bool step();    // true while a row is available
  void run();     // steps to completion
  Stmt& reset();  // ready to run again with new bindings

  std::string column_name(int col) const;
  // The column's value, for sqlite3_value_* calls: they skip the connection's own mutex, which
  // is safe as one thread at a time uses a connection (the writer under its lock, a read
  // connection while a Reader holds it).
  sqlite3_value* value(int col) const { return sqlite3_column_value(st_, col); }
  bool is_null(int col) const { return sqlite3_value_type(value(col)) == SQLITE_NULL; }
  int64_t integer(int col) const;

 private:
  template <typename T>
  void bind_next(int& i, const T& v) {
    bind(++i, v);
  }
  template <typename T>
  void bind_next(int& i, const std::vector<T>& items) {
    for (const auto& v : items) bind(++i, v);
  }

  sqlite3* db_;
  sqlite3_stmt* st_ = nullptr;
};

class Database {
 public:
  static constexpr size_t kReaders = 6;

  // readers: connections that only read, opened as they are first needed.
  explicit Database(const std::string& path, size_t readers = kReaders);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // The writer, held by one thread at a time (again and again by the same one). Hold it while
  // using raw() and statements that write.
  class Lock {
   public:
    explicit Lock(Database& db);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    Database& db_;
  };
  Lock lock() { return Lock(*this); }
  sqlite3* raw() { return db_; }
  void exec(const char* sql);
  // True when the calling thread holds the writer.
  bool holds_lock() const { return owner_.load() == std::this_thread::get_id(); }

  // A connection to read with while the Reader lives: the writer when this thread holds it (so
  // it sees its own writes not yet committed), else a read connection, the same one for every
  // Reader this thread holds at once (each statement sees the last commit as it starts).
  class Reader {
   public:
    explicit Reader(Database& db);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    sqlite3* raw() const { return conn_; }

   protected:
    Database& db_;
    sqlite3* conn_ = nullptr;
    bool owns_ = false;  // took the connection from the pool
    std::optional<Lock> writer_;
  };
  Reader reader() { return Reader(*this); }

  // Every read on this thread while the Snapshot lives sees the database as of one moment.
  class Snapshot : public Reader {
   public:
    explicit Snapshot(Database& db);
    ~Snapshot();

   private:
    bool began_ = false;
  };
  Snapshot snapshot() { return Snapshot(*this); }

  // Runs f inside BEGIN IMMEDIATE … COMMIT (ROLLBACK on exception), holding the writer; inside
  // another transaction, f runs in a savepoint of it.
  template <typename F>
  auto transaction(F&& f) {
    auto l = lock();
    Level level(*this);
    if constexpr (std::is_void_v<decltype(f())>) {
      f();
      level.commit();
    } else {
      auto r = f();
      level.commit();
      return r;
    }
  }

  bool created_fresh() const { return created_fresh_; }

 private:
  // One level of transaction(): the transaction, or a savepoint inside it; rolled back unless
  // committed.
  class Level {
   public:
    explicit Level(Database& db);
    ~Level();
    void commit();

   private:
    Database& db_;
    bool outer_, done_ = false;
  };

  void open(const std::string& path, bool exclusive);
  void migrate();
  sqlite3* take_reader();
  void give_back(sqlite3* conn);

  sqlite3* db_ = nullptr;
  std::string path_;
  std::recursive_mutex mu_;
  std::atomic<std::thread::id> owner_{};
  int lock_depth_ = 0;  // both under mu_
  int tx_depth_ = 0;
  bool created_fresh_ = false;

  std::mutex readers_mu_;
  std::condition_variable reader_free_;
  std::vector<sqlite3*> idle_readers_;
  size_t open_readers_ = 0;
  size_t max_readers_;  // 0: every read goes through the writer
};

}  // namespace qv
