// One statement, its parameters bound in order (see Stmt::bind_all), its rows each made by `read`:
// a column table (db/columns.hh) or value<T>. Rows are read on a read connection (or the writer,
// when this thread holds it: see Database::Reader); run and insert_row write under the lock.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "db/columns.hh"
#include "db/database.hh"

namespace qv {

// Calls f with every row, as read makes it, without keeping them.
template <typename Read, typename F, typename... Args>
void for_each_row(Database& db, std::string_view sql, const Read& read, F&& f, const Args&... args) {
  Database::Reader r(db);
  Stmt st(r.raw(), sql);
  st.bind_all(args...);
  while (st.step()) f(read(st));
}

template <typename Read, typename... Args>
auto all_rows(Database& db, std::string_view sql, const Read& read, const Args&... args) {
  Database::Reader r(db);
  Stmt st(r.raw(), sql);
  st.bind_all(args...);
  std::vector<decltype(read(st))> out;
  while (st.step()) out.push_back(read(st));
  return out;
}

// The first row, if there is one.
template <typename Read, typename... Args>
auto first_row(Database& db, std::string_view sql, const Read& read, const Args&... args) {
  Database::Reader r(db);
  Stmt st(r.raw(), sql);
  st.bind_all(args...);
  using Row = decltype(read(st));
  return st.step() ? std::optional<Row>(read(st)) : std::nullopt;
}

// Runs a statement to its end; how many rows it inserted, changed or deleted.
template <typename... Args>
int run(Database& db, std::string_view sql, const Args&... args) {
  auto l = db.lock();
  Stmt(db.raw(), sql).bind_all(args...).run();
  return sqlite3_changes(db.raw());
}

// Runs an INSERT; the rowid of the row it made.
template <typename... Args>
int64_t insert_row(Database& db, std::string_view sql, const Args&... args) {
  auto l = db.lock();
  Stmt(db.raw(), sql).bind_all(args...).run();
  return sqlite3_last_insert_rowid(db.raw());
}

}  // namespace qv
