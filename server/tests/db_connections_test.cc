// The database's connections: reads beside a write held open, a thread's reads inside its own
// write, one moment across several reads, transactions inside transactions.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

#include "db/query.hh"
#include "support.hh"

namespace {

// Exercises one database file from several threads, through a fixture that gives each test a fresh
// folder and table. Both helpers use the same database object, so what a count returns depends on
// the calling thread: inside its own transaction or snapshot it sees that view, elsewhere just
// what is committed. The tests therefore start a second thread whenever they need the view from
// outside.
class Connections : public ::testing::Test {
 protected:
  void SetUp() override { db_.exec("CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT NOT NULL)"); }
  void TearDown() override { qvt::remove_dir(dir_); }

  int64_t count() { return *qv::first_row(db_, "SELECT COUNT(*) FROM notes", qv::value<int64_t>); }
  void add(const std::string& text) { qv::run(db_, "INSERT INTO notes (text) VALUES (?)", text); }

  // Members are built in the order they are declared, so the folder must stay above the database
  // whose path is made from it.
  std::string dir_ = qvt::make_temp_dir();
  qv::Database db_{dir_ + "/test.db"};
};

TEST_F(Connections, AReadIsAnsweredWhileAWriteIsHeldOpenAndSeesOnlyWhatIsCommitted) {
  add("committed");
  // The first promise tells the test that the rows are written but not committed; the second keeps
  // the transaction open until the test lets it go.
  std::promise<void> written, finish;
  std::thread writer([&] {
    db_.transaction([&] {
      for (int i = 0; i < 1000; ++i) add("pending");
      written.set_value();
      finish.get_future().wait();
    });
  });
  written.get_future().wait();
  auto read = std::async(std::launch::async, [&] { return count(); });
  // The wait is bounded and the writer is released whatever came of it, so a read that blocks on
  // the write fails the test instead of hanging it.
  bool answered = read.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  finish.set_value();
  writer.join();
  EXPECT_TRUE(answered) << "the read waited for the write";
  EXPECT_EQ(read.get(), 1);
  EXPECT_EQ(count(), 1001);
}

TEST_F(Connections, TheWritingThreadReadsWhatItHasNotCommittedYet) {
  db_.transaction([&] {
    add("mine");
    EXPECT_EQ(count(), 1);
    // This runs on a thread of its own, outside the transaction. The transaction cannot end before
    // the answer arrives, so a read that waited for it would never return.
    auto other = std::async(std::launch::async, [&] { return count(); });
    EXPECT_EQ(other.get(), 0);
  });
}

TEST_F(Connections, ASnapshotSeesOneMomentAcrossItsReads) {
  add("first");
  auto snapshot = db_.snapshot();
  EXPECT_EQ(count(), 1);
  // Joined at once, so the second row is committed before the next count; that count still gives 1
  // because this thread holds the snapshot.
  std::thread([&] { add("second"); }).join();
  EXPECT_EQ(count(), 1);
  auto outside = std::async(std::launch::async, [&] { return count(); });
  EXPECT_EQ(outside.get(), 2);
}

TEST_F(Connections, ReadsInsideReadsShareOneConnection) {
  // More nested reads than there are read connections: none may wait for another to end.
  for (size_t i = 0; i < qv::Database::kReaders + 2; ++i) add("row " + std::to_string(i));
  int inner = 0;
  qv::for_each_row(db_, "SELECT id FROM notes", qv::value<int64_t>, [&](int64_t) {
    qv::for_each_row(db_, "SELECT id FROM notes", qv::value<int64_t>, [&](int64_t) { ++inner; });
  });
  // With n rows the inner callback runs n times for each of n outer rows, while the outer read is
  // still open.
  EXPECT_EQ(inner, int((qv::Database::kReaders + 2) * (qv::Database::kReaders + 2)));
}

TEST_F(Connections, AFailedInnerTransactionUndoesOnlyItsOwnWrites) {
  db_.transaction([&] {
    add("outer");
    // The exception is caught inside the outer transaction's function, so the outer one goes on
    // and can still commit.
    EXPECT_THROW(db_.transaction([&] {
      add("inner");
      throw std::runtime_error("refused");
    }),
                 std::runtime_error);
    db_.transaction([&] { add("second inner"); });
  });
  EXPECT_EQ(qv::all_rows(db_, "SELECT text FROM notes ORDER BY id", qv::value<std::string>),
            (std::vector<std::string>{"outer", "second inner"}));
  // Here the exception leaves the outermost transaction: its row is undone and the caller still
  // gets the error, so the count stays at the two rows committed before.
  EXPECT_THROW(db_.transaction([&] {
    add("rolled back");
    throw std::runtime_error("refused");
  }),
               std::runtime_error);
  EXPECT_EQ(count(), 2);
}

TEST(ConnectionsInMemory, ReadThroughTheOneConnection) {
  // In SQLite each connection to :memory: opens a separate empty database, so a read on a second
  // connection would not find the table.
  qv::Database db(":memory:");
  db.exec("CREATE TABLE t (x)");
  qv::run(db, "INSERT INTO t VALUES (1)");
  EXPECT_EQ(*qv::first_row(db, "SELECT COUNT(*) FROM t", qv::value<int64_t>), 1);
}

}  // namespace
