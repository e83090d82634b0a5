// The row mapper and the query helpers, on a table of their own in an in-memory database.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/query.hh"

namespace {

// Takes rows from an SQLite table into a plain record and back out through assertions, to pin down
// how the column table converts values. A test writes a row, the column table builds the SELECT in
// its own order, and the same table then fills the record from the result. Single columns are read
// with a value reader instead. Each test gets a fixture of its own, and with it an empty in-memory
// database.
struct Item {
  int64_t id = 0;
  std::string name;
  std::optional<std::string> note;
  int count = 0;
  bool done = false;
  double weight = 0;
  std::optional<double> score;
  std::optional<int64_t> parent;
  std::vector<std::string> tags;
  // The default is not empty, so a test can tell a member left alone on NULL from one overwritten
  // with an empty string.
  std::string kind = "plain";
};

// For "a,b" the first pass takes "a" and moves start to 2; the next finds no comma, so min turns
// npos into the size, 3, takes "b" and ends the loop. Empty text gives no tags, and a trailing
// comma adds no empty one.
std::vector<std::string> split_tags(const std::string& text) {
  std::vector<std::string> out;
  for (size_t start = 0; start < text.size();) {
    size_t end = std::min(text.find(',', start), text.size());
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The order here is the order of the select list. The tags entry carries a function as well, which
// turns the stored text into the member's vector.
const qv::Columns<Item> kItem{
    {"id", &Item::id},       {"name", &Item::name},     {"note", &Item::note},
    {"count", &Item::count}, {"done", &Item::done},     {"weight", &Item::weight},
    {"score", &Item::score}, {"parent", &Item::parent}, {"tags", &Item::tags, split_tags},
    {"kind", &Item::kind},
};

class Rows : public ::testing::Test {
 protected:
  // The data column has no entry in the column table; the blob checks read it directly.
  void SetUp() override {
    // Untyped columns keep each value as the kind it was written as.
    db_.exec(
        "CREATE TABLE items (id INTEGER PRIMARY KEY, name, note, count, done, weight, score, parent, tags, kind, "
        "data)");
  }

  // Returns the new row's id. The three parameters are name, note and done, the last falling after
  // the literal 3 for count. Without a note the column is NULL, as score and parent are in each
  // row made here.
  int64_t add(const std::string& name, const std::optional<std::string>& note = std::nullopt) {
    return qv::insert_row(db_,
                          "INSERT INTO items (name, note, count, done, weight, score, parent, tags, kind) "
                          "VALUES (?, ?, 3, ?, 2.5, NULL, NULL, 'a,b', 'special')",
                          name, note, true);
  }

  qv::Database db_{":memory:"};
};

TEST_F(Rows, TheTableMakesTheSelectList) {
  EXPECT_EQ(kItem.list(), "id, name, note, count, done, weight, score, parent, tags, kind");
  EXPECT_EQ(kItem.select("FROM items WHERE id = ?"),
            "SELECT id, name, note, count, done, weight, score, parent, tags, kind FROM items WHERE id = ?");
}

TEST_F(Rows, ReadsEachColumnIntoItsMember) {
  int64_t id = add("first", "a note");
  auto item = qv::first_row(db_, kItem.select("FROM items WHERE id = ?"), kItem, id);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->id, id);
  EXPECT_EQ(item->name, "first");
  EXPECT_EQ(item->note, "a note");
  EXPECT_EQ(item->count, 3);
  EXPECT_TRUE(item->done);
  EXPECT_EQ(item->weight, 2.5);
  EXPECT_EQ(item->tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(item->kind, "special");
}

TEST_F(Rows, NullLeavesAnOptionalEmptyAndAPlainMemberAsTheRecordMadeIt) {
  // Just the id is given, so every other column is NULL.
  qv::run(db_, "INSERT INTO items (id) VALUES (7)");
  auto item = *qv::first_row(db_, kItem.select("FROM items WHERE id = 7"), kItem);
  EXPECT_EQ(item.note, std::nullopt);
  EXPECT_EQ(item.score, std::nullopt);
  EXPECT_EQ(item.parent, std::nullopt);
  EXPECT_EQ(item.name, "");
  EXPECT_EQ(item.count, 0);
  EXPECT_EQ(item.kind, "plain");
  EXPECT_TRUE(item.tags.empty());
}

TEST_F(Rows, AValueOfAnotherKindNamesItsColumn) {
  struct Case {
    const char* row;     // values for (name, count, weight)
    const char* column;  // the one that does not fit its member
  };
  // Nothing is converted to make it fit: 42 does not become the text "42", and 3.5 is not cut down
  // to 3.
  for (const Case& c : {Case{"('x', 'three', 1.0)", "count"}, Case{"(42, 3, 1.0)", "name"},
                        Case{"('x', 3, 'heavy')", "weight"}, Case{"('x', 3.5, 1.0)", "count"}}) {
    SCOPED_TRACE(c.row);
    // Removes the row of the case before, which would otherwise raise its own error first.
    qv::run(db_, "DELETE FROM items");
    qv::run(db_, std::string("INSERT INTO items (name, count, weight) VALUES ") + c.row);
    try {
      // The untyped columns accept the value on insert, so the mismatch shows only when the row is
      // read into the record.
      qv::all_rows(db_, kItem.select("FROM items"), kItem);
      ADD_FAILURE() << "read without an error";
    } catch (const qv::DbError& e) {
      EXPECT_EQ(e.code, SQLITE_MISMATCH);
      // The parentheses keep a bare mention of the column elsewhere in the message from counting
      // as a match.
      EXPECT_NE(std::string(e.what()).find(std::string("(") + c.column + ")"), std::string::npos) << e.what();
    }
  }
}

TEST_F(Rows, ARealMemberTakesAnInteger) {
  // The untyped columns store 4 and 5 as integers. Widening to a real is accepted, while a
  // fraction for an integer member is refused.
  qv::run(db_, "INSERT INTO items (id, weight, score) VALUES (1, 4, 5)");
  auto item = *qv::first_row(db_, kItem.select("FROM items"), kItem);
  EXPECT_EQ(item.weight, 4.0);
  EXPECT_EQ(item.score, 5.0);
}

TEST_F(Rows, HelpersBindInOrderAndReport) {
  int64_t a = add("a"), b = add("b"), c = add("c");
  EXPECT_LT(a, b);
  // A vector takes one parameter per item, after the ones before it.
  auto names = qv::all_rows(db_, "SELECT name FROM items WHERE done = ? AND id IN (?, ?) ORDER BY id",
                            qv::value<std::string>, true, std::vector<int64_t>{a, c});
  // The flag went to done, then a and c to the two places in the list, so b is left out.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(qv::first_row(db_, "SELECT name FROM items WHERE id = ?", qv::value<std::string>, int64_t{999}),
            std::nullopt);
  // An empty optional binds NULL.
  EXPECT_EQ(qv::run(db_, "UPDATE items SET note = ? WHERE id <> ?", std::optional<std::string>(), b), 2);
  // These are the two rows just updated and b, whose note was NULL from the start.
  EXPECT_EQ(*qv::first_row(db_, "SELECT count(*) FROM items WHERE note IS NULL", qv::value<int64_t>), 3);
  // The result is the number of rows changed, so matching nothing gives 0 and is no error.
  EXPECT_EQ(qv::run(db_, "DELETE FROM items WHERE id = ?", int64_t{999}), 0);

  // The zero byte would cut the value short if it were handled as a C string anywhere on the way.
  const unsigned char bytes[] = {0, 1, 255};
  qv::run(db_, "UPDATE items SET data = ? WHERE id = ?", qv::Blob{bytes, sizeof bytes}, a);
  EXPECT_EQ(*qv::first_row(db_, "SELECT data FROM items WHERE id = ?", qv::value<std::vector<unsigned char>>, a),
            (std::vector<unsigned char>{0, 1, 255}));
  // An empty one (an empty vector's data() may be null) is an empty blob, not NULL.
  qv::run(db_, "UPDATE items SET data = ? WHERE id = ?", qv::Blob{nullptr, 0}, a);
  // SQLite itself is asked for the type, as an empty vector read back might not tell an empty blob
  // from NULL.
  EXPECT_EQ(*qv::first_row(db_, "SELECT typeof(data) FROM items WHERE id = ?", qv::value<std::string>, a), "blob");

  std::vector<std::string> seen;
  // Parameters follow the callback here: a fills the placeholder, leaving b and c, which arrive in
  // descending order.
  qv::for_each_row(
      db_, "SELECT name FROM items WHERE id > ? ORDER BY id DESC", qv::value<std::string>,
      [&](std::string name) { seen.push_back(std::move(name)); }, a);
  EXPECT_EQ(seen, (std::vector<std::string>{"c", "b"}));
}

}  // namespace
