// One user's heavy request never holds up another's quick one: a merge held mid-way leaves
// health, lists and searches answered; a save whose write is held open leaves reads answered
// (with what was there before); a client that leaves while its answer is being made leaves the
// server as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>

#include "editorial/editorial.hh"
#include "editorial/editorial_repo.hh"
#include "fixtures.hh"

namespace {

using qvt::InProcessServer;
using qvt::json;

json row(double start, double end, const std::string& text) {
  return {{"start", start}, {"end", end}, {"speaker", "SPEAKER_00"}, {"text", text}};
}

// Lets a listener wait inside the server's work until the test lets it go.
struct Gate {
  std::promise<void> entered;
  std::atomic<bool> armed{true};
  ~Gate() { release(); }
  void hold() {
    if (!armed.exchange(false)) return;
    entered.set_value();
    opened.wait();
  }
  bool reached() { return entered.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready; }
  void release() {
    if (!released.exchange(true)) open.set_value();
  }

 private:
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  std::atomic<bool> released{false};
};

std::future<qvt::Response> in_background(const std::function<qvt::Response()>& call) {
  return std::async(std::launch::async, call);
}

// Every quick request answered, within the client's patience, while the heavy one waits.
void expect_quick_answers(InProcessServer& s, const std::string& doc_id) {
  for (const char* path : {"/api/health", "/api/jobs", "/api/editorial/documents", "/api/search?q=budget"}) {
    auto quick = in_background([&] { return qvt::request(s.port(), "GET", path); });
    ASSERT_EQ(quick.wait_for(std::chrono::seconds(10)), std::future_status::ready) << path << " was held up";
    EXPECT_EQ(quick.get().status, 200) << path;
  }
  EXPECT_EQ(qvt::json_ok(s.port(), "GET", "/api/editorial/documents/" + doc_id)["status"], "merging");
}

TEST(BusyServer, QuickRequestsAreAnsweredWhileAMergeIsHeldMidWay) {
  Gate gate;  // outlives the server, which may call it until it stops
  InProcessServer s;
  auto doc = qvt::make_document(s, "Budget hearing",
                                {{30, json::array({row(1, 4, "The budget hearing begins.")})},
                                 {20, json::array({row(2, 5, "The budget is adopted.")})}});
  for (const auto& seg : doc.segments)
    s.app().editorial().repo().set_reviewed(seg, "Ann", json::array({row(1, 4, "The budget is read.")}).dump());
  s.app().editorial().on_merging([&](const qv::DocumentInfo&) { gate.hold(); });

  auto merge =
      in_background([&] { return qvt::request(s.port(), "POST", "/api/editorial/documents/" + doc.id + "/merge"); });
  ASSERT_TRUE(gate.reached());
  expect_quick_answers(s, doc.id);
  // A second merge of the same document is refused at once, not queued behind the first.
  EXPECT_EQ(qvt::request(s.port(), "POST", "/api/editorial/documents/" + doc.id + "/merge").status, 409);
  EXPECT_EQ(merge.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

  gate.release();
  qvt::Response merged = merge.get();
  ASSERT_EQ(merged.status, 200) << merged.body;
  EXPECT_EQ(merged.js()["document"]["status"], "complete");
  EXPECT_EQ(merged.js()["export_files"].size(), 4u);
}

TEST(BusyServer, AReadIsAnsweredDuringALongWriteAndSeesWhatWasThereBefore) {
  Gate gate;
  InProcessServer s;
  // Long enough for the 2,000 rows below: a row may not end past its recording.
  auto doc = qvt::make_document(s, "Long write", {{2400, json::array({row(1, 4, "Before the save.")})}});
  const std::string seg = doc.segments[0];
  ASSERT_EQ(qvt::json_request(s.port(), "POST", "/api/editorial/segments/" + seg + "/claim?editor_name=Ann").status,
            200);
  // Called inside the save's transaction: the rows are written, not yet committed.
  s.app().editorial().on_rows_changed([&](const qv::SegmentInfo&, qv::EditorialDomain::RowsChange) { gate.hold(); });

  json rows = json::array();
  for (int i = 0; i < 2000; ++i) rows.push_back(row(i, i + 0.5, "Saved words " + std::to_string(i)));
  auto save = in_background([&] {
    return qvt::json_request(s.port(), "POST", "/api/editorial/segments/" + seg + "/save-edit",
                             {{"editor_name", "Ann"}, {"segments", rows}});
  });
  ASSERT_TRUE(gate.reached());
  auto read =
      in_background([&] { return qvt::request(s.port(), "GET", "/api/editorial/documents/" + doc.id + "/segments"); });
  auto search = in_background([&] { return qvt::request(s.port(), "GET", "/api/search?q=words"); });
  bool answered = read.wait_for(std::chrono::seconds(10)) == std::future_status::ready &&
                  search.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  gate.release();
  ASSERT_TRUE(answered) << "a read waited for the write";
  qvt::Response before = read.get();
  ASSERT_EQ(before.status, 200);
  EXPECT_EQ(before.js()[0]["transcript_segments"][0]["text"], "Before the save.");
  EXPECT_EQ(search.get().js()["total"], 0);

  ASSERT_EQ(save.get().status, 200);
  EXPECT_EQ(qvt::json_ok(s.port(), "GET", "/api/editorial/documents/" + doc.id + "/segments")[0]["transcript_segments"]
                .size(),
            2000u);
  EXPECT_EQ(qvt::json_ok(s.port(), "GET", "/api/search?q=words")["total"], 2000);
}

TEST(BusyServer, AClientThatLeavesWhileItsAnswerIsMadeLeavesTheServerAsItWas) {
  Gate gate;
  InProcessServer s;
  auto doc = qvt::make_document(s, "Left behind", {{30, json::array({row(1, 4, "Words.")})}});
  s.app().editorial().repo().set_reviewed(doc.segments[0], "Ann", json::array({row(1, 4, "Words.")}).dump());
  s.app().editorial().on_merging([&](const qv::DocumentInfo&) { gate.hold(); });

  int fd = qvt::connect_loopback(s.port());
  std::string merge = "POST /api/editorial/documents/" + doc.id + "/merge HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_EQ(write(fd, merge.data(), merge.size()), ssize_t(merge.size()));
  ASSERT_TRUE(gate.reached());
  close(fd);
  gate.release();
  // The merge was done all the same, and the server answers as before.
  EXPECT_TRUE(qvt::wait_until(
      [&] { return qvt::json_ok(s.port(), "GET", "/api/editorial/documents/" + doc.id)["status"] == "complete"; }));
  EXPECT_EQ(qvt::request(s.port(), "GET", "/api/health").status, 200);
}

}  // namespace
