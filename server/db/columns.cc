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

[[noreturn]] void mismatch(const Stmt& st, int i, const char* wanted) {
  throw DbError(
      "column " + std::to_string(i) + " (" + st.column_name(i) + ") holds " + kind(st.type(i)) + ", read as " + wanted,
      SQLITE_MISMATCH);
}

// The column's kind, or SQLITE_NULL; anything but NULL and `wanted` is a mismatch.
bool present(const Stmt& st, int i, int wanted, const char* name) {
  int type = st.type(i);
  if (type == SQLITE_NULL) return false;
  if (type != wanted) mismatch(st, i, name);
  return true;
}

}  // namespace

void read_column(const Stmt& st, int i, std::string& v) {
  if (present(st, i, SQLITE_TEXT, "text")) v = st.text(i);
}

void read_column(const Stmt& st, int i, int64_t& v) {
  if (present(st, i, SQLITE_INTEGER, "an integer")) v = st.integer(i);
}

void read_column(const Stmt& st, int i, int& v) {
  if (present(st, i, SQLITE_INTEGER, "an integer")) v = static_cast<int>(st.integer(i));
}

void read_column(const Stmt& st, int i, bool& v) {
  if (present(st, i, SQLITE_INTEGER, "an integer")) v = st.integer(i) != 0;
}

void read_column(const Stmt& st, int i, double& v) {
  int type = st.type(i);
  if (type == SQLITE_NULL) return;
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) mismatch(st, i, "a number");
  v = st.real(i);
}

void read_column(const Stmt& st, int i, std::vector<unsigned char>& v) {
  if (present(st, i, SQLITE_BLOB, "a blob")) v = st.blob(i);
}

}  // namespace qv
