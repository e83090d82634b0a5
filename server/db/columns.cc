/*
 * Reads a result column into a C++ variable, checking SQLite's stored type first. Each read_column
 * overload here goes through value_of, which returns nullptr for NULL, so the target stays
 * untouched, and throws on a mismatched kind before SQLite could convert the value.
 */
#include "db/columns.hh"

namespace qv {
namespace {

const char* kind(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "an integer";
    case SQLITE_FLOAT:
      return "a real number";
    case SQLITE_TEXT:
      return "text";
    case SQLITE_BLOB:
      return "a blob";
    default:
      return "NULL";
  }
}

// Column i's value when it is of the kind wanted, nullptr for a NULL; anything else throws.
sqlite3_value* value_of(const Stmt& st, int i, int wanted, int also = SQLITE_NULL) {
  sqlite3_value* v = st.value(i);
  int type = sqlite3_value_type(v);
  if (type == SQLITE_NULL) return nullptr;
  // With also left at SQLITE_NULL the second test adds nothing, as a NULL has already returned.
  if (type != wanted && type != also)
    throw DbError("column " + std::to_string(i) + " (" + st.column_name(i) + ") holds " + kind(type) + ", read as " +
                      kind(wanted),
                  SQLITE_MISMATCH);
  return v;
}

}  // namespace

void read_column(const Stmt& st, int i, std::string& v) {
  // The byte count, not a terminator, sets the length, so text with embedded zeros stays whole.
  if (auto* stored = value_of(st, i, SQLITE_TEXT))
    v.assign(reinterpret_cast<const char*>(sqlite3_value_text(stored)), sqlite3_value_bytes(stored));
}

void read_column(const Stmt& st, int i, int64_t& v) {
  if (auto* stored = value_of(st, i, SQLITE_INTEGER)) v = sqlite3_value_int64(stored);
}

void read_column(const Stmt& st, int i, int& v) {
  if (auto* stored = value_of(st, i, SQLITE_INTEGER)) v = static_cast<int>(sqlite3_value_int64(stored));
}

void read_column(const Stmt& st, int i, bool& v) {
  if (auto* stored = value_of(st, i, SQLITE_INTEGER)) v = sqlite3_value_int64(stored) != 0;
}

void read_column(const Stmt& st, int i, double& v) {
  // A stored integer 3 is read as 3.0.
  if (auto* stored = value_of(st, i, SQLITE_FLOAT, SQLITE_INTEGER)) v = sqlite3_value_double(stored);
}

void read_column(const Stmt& st, int i, std::vector<unsigned char>& v) {
  if (auto* stored = value_of(st, i, SQLITE_BLOB)) {
    auto* p = static_cast<const unsigned char*>(sqlite3_value_blob(stored));
    // An empty blob gives a null p and a count of 0, which leaves v empty.
    v.assign(p, p + sqlite3_value_bytes(stored));
  }
}

}  // namespace qv
