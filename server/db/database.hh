// One SQLite connection shared by the main loop and the workers (calls are serialised by a
// mutex), in WAL mode so a kill -9 leaves the file consistent.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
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
  // the Database lock (held while any statement is used) makes safe.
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
  explicit Database(const std::string& path);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Hold this while using raw() and statements.
  std::unique_lock<std::recursive_mutex> lock() { return std::unique_lock(mu_); }
  sqlite3* raw() { return db_; }
  void exec(const char* sql);

  // Runs f inside BEGIN IMMEDIATE … COMMIT (ROLLBACK on exception), holding the lock.
  template <typename F>
  auto transaction(F&& f) {
    auto l = lock();
    exec("BEGIN IMMEDIATE");
    try {
      if constexpr (std::is_void_v<decltype(f())>) {
        f();
        exec("COMMIT");
      } else {
        auto r = f();
        exec("COMMIT");
        return r;
      }
    } catch (...) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }

  bool created_fresh() const { return created_fresh_; }

 private:
  void open(const std::string& path, bool exclusive);
  void migrate();
  sqlite3* db_ = nullptr;
  std::recursive_mutex mu_;
  bool created_fresh_ = false;
};

}  // namespace qv
