// Who may save and submit a segment's transcript, what a save must hold, and that a save is all
// or nothing, also when the real server is killed in the middle of saving (so with the real-binary tests).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "db/database.hh"
#include "editorial/editorial_repo.hh"
#include "editorial/editorial_service.hh"
#include "fixtures.hh"
#include "support.hh"

namespace {

using qvt::InProcessServer;
using qvt::json;
using qvt::Refusal;
using qvt::Response;

// Checks the save-edit and submit-review endpoints against a segment written straight into the
// database before a server opens it. Transcripts come from the row builder here, go out as request
// bodies and are read back over HTTP, so each test compares what was sent with what was stored.
// The first test sends refused requests and then accepted ones to an in-process server. The second
// kills a separate server process during a stream of saves and reads the result through a new one
// on the same data directory.
json rows_of(size_t n, const std::string& word) {
  json rows = json::array();
  for (size_t i = 0; i < n; ++i)
    rows.push_back({{"start", double(i)},
                    {"end", i + 1.0},
                    {"speaker", "SPEAKER_0" + std::to_string(i % 3)},
                    {"text", word + " " + std::to_string(i)},
                    {"confidence", 0.5}});
  return rows;
}

// Serves save-edit and submit-review alike, as both take an editor name and the full list of rows.
// It gives text, not JSON, because the raw request calls take their body that way.
std::string save_body(const std::string& editor, const json& rows) {
  return json{{"editor_name", editor}, {"segments", rows}}.dump();
}

// One in-review segment held by Ann, in a database of its own (no server running on it).
std::string seed_segment(const std::string& data_dir, const json& rows) {
  qv::Database db(data_dir + "/quorvane.db");
  qv::EditorialRepo repo(db);
  auto doc = repo.insert_document("Crash", "crash");
  auto seg = db.transaction([&] { return repo.insert_segment(doc.id, "part.wav", "/nowhere/part.wav", 1, 1); });
  repo.finish_ingest(seg.id, 3600, rows.dump(), false, std::nullopt);  // an hour's recording
  repo.set_claim(seg.id, "in_review", "Ann");
  return seg.id;
}

// Looks only in the first document, which is enough as the seeded database has just one. An
// unknown segment gives null, which equals no list of rows, so the caller's comparison fails.
json stored_rows(int port, const std::string& segment_id) {
  Response r = qvt::request(port, "GET", "/api/editorial/documents");
  std::string doc = r.js()[0]["id"];
  for (const auto& s : qvt::request(port, "GET", "/api/editorial/documents/" + doc + "/segments").js())
    if (s["id"] == segment_id) return s["transcript_segments"];
  return nullptr;
}

TEST(EditorialReviewRules, OthersAreRefusedWithTheReasonAndBadRowsChangeNothing) {
  std::string dir = qvt::make_temp_dir();
  const json original = rows_of(3, "first");
  const std::string seg = seed_segment(dir, original);
  {
    InProcessServer s({}, dir);
    const std::string base = "/api/editorial/segments/" + seg;
    const std::string good = save_body("Ann", original);
    // Puts the row under test behind a good one, hence the index 1 in the expected messages. The
    // row is pasted in as raw text, so it can have wrong types, lack members or not be an object
    // at all.
    auto bad = [&](const std::string& row) {
      return R"({"editor_name":"Ann","segments":[{"start":0,"end":1,"speaker":"A","text":"ok"},)" + row + "]}";
    };
    qvt::expect_refusals(
        s,
        {
            {"another editor saves", "POST", base + "/save-edit", save_body("Bob", original), 403,
             "Segment is claimed by Ann"},
            {"another editor submits", "POST", base + "/submit-review", save_body("Bob", original), 403,
             "Segment is claimed by Ann"},
            {"another editor starts", "POST", base + "/start-review?editor_name=Bob", "", 403,
             "Segment is claimed by Ann"},
            {"start as text", "POST", base + "/save-edit", bad(R"({"start":"1","end":2,"speaker":"A","text":"t"})"),
             400, "segments[1].start"},
            {"end missing", "POST", base + "/save-edit", bad(R"({"start":1,"speaker":"A","text":"t"})"), 400,
             "segments[1].end"},
            {"speaker a number", "POST", base + "/save-edit", bad(R"({"start":1,"end":2,"speaker":7,"text":"t"})"), 400,
             "segments[1].speaker"},
            {"text null", "POST", base + "/submit-review", bad(R"({"start":1,"end":2,"speaker":"A","text":null})"), 400,
             "segments[1].text"},
            {"row not an object", "POST", base + "/save-edit", bad(R"("words")"), 400, "segments[1] must be an object"},
            {"row past the recording", "POST", base + "/save-edit",
             bad(R"({"start":3600,"end":3602,"speaker":"A","text":"t"})"), 400,
             "segments[1].end must be at most 3601 seconds"},
            {"a time of 1e308", "POST", base + "/save-edit",
             bad(R"({"start":1e308,"end":1e308,"speaker":"A","text":"t"})"), 400, "segments[1].start must be at most"},
            {"NUL in the text", "POST", base + "/save-edit",
             bad(R"({"start":1,"end":2,"speaker":"A","text":"a\u0000"})"), 400,
             "segments[1].text must not contain NUL characters"},
            {"escape in the speaker", "POST", base + "/save-edit",
             bad(R"({"start":1,"end":2,"speaker":"A\u001b[31m","text":"t"})"), 400,
             "segments[1].speaker must not contain control characters"},
            {"control in the editor's name", "POST", base + "/save-edit",
             R"({"editor_name":"Ann\u0002","segments":[]})", 400, "editor_name must not contain control characters"},
            {"rows not a list", "POST", base + "/save-edit", R"({"editor_name":"Ann","segments":{}})", 400,
             "segments must be a list"},
            {"unknown segment", "POST", "/api/editorial/segments/nope/save-edit", good, 404, "Segment not found"},
        });
    // The bad requests also carried a good first row with the text "ok". Had rows been stored one
    // by one as they were checked, that row would show up here.
    EXPECT_EQ(stored_rows(s.port(), seg), original);

    // Members the server does not know, nested ones too, come back as sent.
    json mine = rows_of(2, "second");
    mine[0]["words"] = json::array({{{"word", "second"}, {"start", 0.1}}});
    mine[1]["text"] = "a row of two lines\n\tthe second indented";  // where a text may have them
    // Submitting works without a save-edit first, since the seeded segment is already in review by
    // Ann. The submitted rows replace the old ones completely: two rows now, three before.
    ASSERT_EQ(qvt::post_json(s, base + "/submit-review", json::parse(save_body("Ann", mine))).status, 200);
    EXPECT_EQ(stored_rows(s.port(), seg), mine);
    // Reviewed: only the reviewer may still save or resubmit.
    qvt::expect_refusals(s, {
                                {"another editor saves", "POST", base + "/save-edit", save_body("Bob", original), 403,
                                 "Segment was reviewed by Ann"},
                                {"another editor submits", "POST", base + "/submit-review", save_body("Bob", original),
                                 403, "Segment was reviewed by Ann"},
                                {"another editor starts", "POST", base + "/start-review?editor_name=Bob", "", 409,
                                 "Segment is already reviewed"},
                            });
    // Ann's correction puts the first rows back, so the comparison below can tell it from the
    // submit before it.
    ASSERT_EQ(qvt::post_json(s, base + "/save-edit", json::parse(good)).status, 200);
    json after = qvt::request(s.port(), "GET", "/api/editorial/documents").js()[0];
    EXPECT_EQ(after["reviewed_segments"], 1);  // still reviewed after the reviewer's correction
    EXPECT_EQ(stored_rows(s.port(), seg), original);
  }
  qvt::remove_dir(dir);
}

// Saves of two large transcripts alternate while the server is killed; after a restart the
// segment holds one of them whole.
TEST(EditorialReviewRules, AKillDuringSavesLeavesTheOldOrTheNewTranscript) {
  std::string dir = qvt::make_temp_dir();
  // The two transcripts differ in length and in the words of each row, so a mixture of them, or a
  // part of one, equals neither.
  const json a = rows_of(3000, "alpha"), b = rows_of(2500, "bravo");
  const std::string seg = seed_segment(dir, a);
  // The seeded rows are a, so the first body is b and the first save already changes something.
  // From there each save replaces the other transcript.
  const std::string bodies[] = {save_body("Ann", b), save_body("Ann", a)};
  {
    qvt::ServerProcess srv(dir);
    // Both are atomic because the client thread and the test thread use them at the same time.
    std::atomic<int> saved{0};
    std::atomic<bool> stop{false};
    std::thread client([&] {
      for (int i = 0; !stop; ++i) {
        // Requests to the killed server throw, and an exception leaving a thread's function would
        // end the whole test program. The loop goes on until stop is set, so it also runs for a
        // while after the kill.
        try {
          Response r = qvt::request(srv.port(), "POST", "/api/editorial/segments/" + seg + "/save-edit",
                                    {{"Content-Type", "application/json"}}, bodies[i % 2]);
          if (r.status == 200) ++saved;
        } catch (const std::exception&) {
          // the server is gone
        }
      }
    });
    // Three accepted saves mean that both bodies have been stored at least once before the kill,
    // so either may be what the segment holds.
    ASSERT_TRUE(qvt::wait_until([&] { return saved >= 3; }, std::chrono::seconds(120)));
    // The order matters: stop is set only after the kill, so that the client is still sending
    // saves when the process dies. The join comes before the end of the block because the thread
    // uses srv.
    srv.kill_hard();
    stop = true;
    client.join();
  }
  qvt::ServerProcess again(dir);
  json rows = stored_rows(again.port(), seg);
  // Only the row count is printed, as a dump would run to thousands of rows. 3000 or 2500 would
  // point to changed content, another number to a partial save.
  EXPECT_TRUE(rows == a || rows == b) << "rows: " << rows.size();
  // Stopped by hand because again lives to the end of the test, and its directory is removed on
  // the next line.
  again.stop();
  qvt::remove_dir(dir);
}

}  // namespace
