// A record's column table: each entry names a column (any SQL expression) and the member it
// fills, so the SELECT list and the reading of a row are made from one list and cannot drift
// apart. A member's type says how its column is read:
//
//   const Columns<Motion> kMotion{{"id", &Motion::id}, {"status", &Motion::status}};
//   all_rows(db, kMotion.select("FROM meeting_motions WHERE meeting_id = ?"), kMotion, meeting_id);
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/database.hh"

namespace qv {

// Column i of the current row into v. A NULL leaves a plain member as the record made it and an
// optional one empty. A value of another kind than the member's (text for a number, a number for
// a text) throws a DbError that names the column: the table names the wrong column, and a silent
// 0 or "" would hide it. A real member also takes an integer.
void read_column(const Stmt& st, int i, std::string& v);
void read_column(const Stmt& st, int i, int64_t& v);
void read_column(const Stmt& st, int i, int& v);
void read_column(const Stmt& st, int i, bool& v);
void read_column(const Stmt& st, int i, double& v);
void read_column(const Stmt& st, int i, std::vector<unsigned char>& v);  // a BLOB
template <typename T>
void read_column(const Stmt& st, int i, std::optional<T>& v) {
  if (st.is_null(i)) {
    v.reset();
    return;
  }
  T value{};
  read_column(st, i, value);
  v = std::move(value);
}

template <typename Row>
class Columns {
 public:
  struct Column {
    // The column read as the member's own type.
    template <typename T>
    Column(std::string name, T Row::*member)
        : name(std::move(name)), read([member](const Stmt& st, int i, Row& r) { read_column(st, i, r.*member); }) {}
    // The column read as the stored type S, then made into the member by convert.
    template <typename T, typename U, typename S>
    Column(std::string name, T Row::*member, U (*convert)(const S&))
        : name(std::move(name)), read([member, convert](const Stmt& st, int i, Row& r) {
            S stored{};
            read_column(st, i, stored);
            r.*member = convert(stored);
          }) {}

    std::string name;
    std::function<void(const Stmt&, int, Row&)> read;
  };

  Columns(std::initializer_list<Column> columns) : columns_(columns) {
    for (const auto& c : columns_) list_ += (list_.empty() ? "" : ", ") + c.name;
  }

  const std::string& list() const { return list_; }  // "a, b, c"
  // "SELECT <list> <rest>", rest naming the table and what follows.
  std::string select(std::string_view rest) const { return "SELECT " + list_ + " " + std::string(rest); }

  // The current row of a statement that selected list().
  Row operator()(const Stmt& st) const {
    Row r{};
    for (size_t i = 0; i < columns_.size(); ++i) columns_[i].read(st, static_cast<int>(i), r);
    return r;
  }

 private:
  std::vector<Column> columns_;
  std::string list_;
};

// Column 0 of the current row, for a query that selects one value.
template <typename T>
T value(const Stmt& st) {
  T v{};
  read_column(st, 0, v);
  return v;
}

}  // namespace qv
