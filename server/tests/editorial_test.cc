// The editorial workflow over HTTP, in-process with the scripted pipeline: documents from the
// watch folder, claims and their race, reviews, merge, exports, captions and segment video.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <set>
#include <sstream>

#include "editorial/editorial_service.hh"
#include "fixtures.hh"

namespace {

using qvt::Doc;
using qvt::enc;
using qvt::InProcessServer;
using qvt::json;
using qvt::make_document;
using qvt::Response;
namespace fs = std::filesystem;

qv::EditorialService& editorial(InProcessServer& s) { return s.app().editorial().service(); }

json get(InProcessServer& s, const std::string& path) { return qvt::request(s.port(), "GET", path).js(); }

// A null body, the default, sends a request with neither body nor content type. An empty list is
// not null and is sent as JSON.
Response post(InProcessServer& s, const std::string& path, const json& body = nullptr) {
  if (body.is_null()) return qvt::request(s.port(), "POST", path);
  return qvt::request(s.port(), "POST", path, {{"Content-Type", "application/json"}}, body.dump());
}

// action picks the endpoint: claim, release or start-review, which all take the editor in the
// query. The name is encoded because the tests use names with spaces, such as " Ann ".
Response claim(InProcessServer& s, const std::string& seg, const std::string& editor, const char* action = "claim") {
  return post(s, "/api/editorial/segments/" + seg + "/" + action + "?editor_name=" + enc(editor));
}

// The rows go in unchecked, so the same helper builds bodies that the server must refuse.
json review(const std::string& editor, const json& rows) { return json{{"editor_name", editor}, {"segments", rows}}; }

json row(double start, double end, const std::string& text) {
  return json{{"start", start}, {"end", end}, {"speaker", "SPEAKER_00"}, {"text", text}};
}

// Needs segments that are free to claim. The rows handed back by start-review are submitted
// unchanged, so a later merge works on the transcripts the document was made with.
void review_all(InProcessServer& s, const Doc& doc, const std::string& editor) {
  for (const auto& id : doc.segments) {
    ASSERT_EQ(claim(s, id, editor).status, 200);
    json seg = claim(s, id, editor, "start-review").js()["segment"];
    ASSERT_EQ(
        post(s, "/api/editorial/segments/" + id + "/submit-review", review(editor, seg["transcript_segments"])).status,
        200);
  }
}

// An existing file is replaced, which the ingest test uses to mend a broken recording. The stream
// is a temporary, so the file is written and closed when the call returns.
void write_file(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

// The body may hold just the members to change. The reply is returned for refusals too, so that a
// caller can read the reason.
json put_watch(InProcessServer& s, const json& body, int expect = 200) {
  Response r = qvt::request(s.port(), "PUT", "/api/config/watch", {{"Content-Type", "application/json"}}, body.dump());
  EXPECT_EQ(r.status, expect) << r.body;
  return r.js();
}

TEST(WatchConfigApi, StoredCheckedAndKeptAcrossRestarts) {
  std::string dir = qvt::make_temp_dir();
  {
    InProcessServer s({}, dir);
    json c = get(s, "/api/config/watch");
    for (const char* m : {"enabled", "infolder", "outfolder", "poll_interval", "default_model", "default_diarize",
                          "auto_delete_source", "output_name_template", "default_output_formats", "editorial_mode",
                          "editorial_overlap_seconds", "video_dir", "preserve_video"})
      EXPECT_TRUE(c.contains(m)) << m;
    // Two members are changed, one of them to a refused value. Comparing the whole configuration
    // afterwards shows that the other was not stored on its own.
    json bad = c;
    bad["poll_interval"] = 0;
    bad["default_model"] = "small";
    json r = put_watch(s, bad, 400);
    EXPECT_NE(r["detail"].get<std::string>().find("poll_interval"), std::string::npos);
    EXPECT_EQ(get(s, "/api/config/watch"), c);  // nothing of the refused change stored
    // Directories cannot be created under /proc, so this output folder is refused even for a user
    // with full rights.
    put_watch(s, json{{"outfolder", "/proc/no-such-place/out"}}, 400);
    c["poll_interval"] = 7;
    // A member the server has no use for must come back in the reply and still be there after the
    // restart.
    c["client_note"] = {{"kept", true}};
    EXPECT_EQ(put_watch(s, c), c);
  }
  // The first server is gone with its block, so what this one reports can only come from the
  // shared data directory.
  InProcessServer again({}, dir);
  json c = get(again, "/api/config/watch");
  EXPECT_EQ(c["poll_interval"], 7);
  EXPECT_EQ(c["client_note"]["kept"], true);
}

TEST(EditorialIngest, SubFoldersBecomeDocumentsAndABrokenFileFailsAlone) {
  InProcessServer s;
  std::string in = s.data_dir() + "/watch/drop";
  // Files already there when the folder is switched on, in an order their names do not have.
  write_file(in + "/Council 5 May/b-second.wav", "fine");
  // Content that begins with FAIL makes the pipeline fail, and the words after it turn up in the
  // segment's error: "decoding failed: not audio".
  write_file(in + "/Council 5 May/c-broken.wav", "FAIL not audio");
  write_file(in + "/Council 5 May/a-first.wav", "fine");
  // Not a recording, so it is left out of the count: four files, three segments.
  write_file(in + "/Council 5 May/notes.txt", "not a recording");
  put_watch(s, json{{"enabled", true}, {"editorial_mode", true}, {"infolder", in}, {"poll_interval", 1}});
  json doc;
  ASSERT_TRUE(qvt::wait_until(
      [&] {
        json docs = get(s, "/api/editorial/documents");
        if (docs.empty()) return false;
        doc = docs[0];
        return doc["status"] == "review";
      },
      std::chrono::seconds(30)))
      << doc.dump();
  EXPECT_EQ(doc["name"], "Council 5 May");
  EXPECT_EQ(doc["total_segments"], 3);
  EXPECT_EQ(doc["failed_segments"], 1);
  json segs = get(s, "/api/editorial/documents/" + doc["id"].get<std::string>() + "/segments");
  ASSERT_EQ(segs.size(), 3u);
  std::vector<std::string> names, statuses;
  for (const auto& seg : segs) {
    names.push_back(seg["original_filename"]);
    statuses.push_back(seg["status"]);
    // The name was pushed just above, so size() - 1 is this segment's index counted from 0.
    EXPECT_EQ(seg["segment_index"], names.size() - 1);
    EXPECT_EQ(seg["has_video"], false);
    EXPECT_EQ(seg["claimed_by"], nullptr);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a-first.wav", "b-second.wav", "c-broken.wav"}));
  EXPECT_EQ(statuses, (std::vector<std::string>{"available", "available", "failed"}));
  EXPECT_EQ(segs[2]["error"], "decoding failed: not audio");
  EXPECT_EQ(segs[0]["duration"], 4.5);
  EXPECT_EQ(segs[0]["transcript_segments"][1]["text"], "good morning");
  // A failed segment cannot be claimed, and the refusal passes on the ingest error so that the
  // editor learns the cause.
  Response refused = claim(s, segs[2]["id"], "Ann");
  EXPECT_EQ(refused.status, 409);
  EXPECT_NE(refused.js()["detail"].get<std::string>().find("not audio"), std::string::npos);

  // Later looks take nothing twice; a replaced broken file is tried again.
  int runs = s.pipeline().runs;
  write_file(in + "/Council 5 May/c-broken.wav", "fine now");
  ASSERT_TRUE(qvt::wait_until(
      [&] {
        return get(s, "/api/editorial/documents/" + doc["id"].get<std::string>() + "/segments")[2]["status"] ==
               "available";
      },
      std::chrono::seconds(30)));
  EXPECT_EQ(s.pipeline().runs, runs + 1);
  EXPECT_EQ(get(s, "/api/editorial/documents").size(), 1u);
}

TEST(WatchJobs, EachRecordingBecomesAJobWithItsOutputsCopied) {
  InProcessServer s;
  std::string in = s.data_dir() + "/watch/in", out = s.data_dir() + "/watch/out";
  write_file(in + "/hearing.wav", "a recording");
  write_file(in + "/kept.wav", "FAIL broken");
  // editorial_mode is not set here, so recordings become ordinary jobs and no documents. With
  // auto_delete_source the source of a completed job is removed.
  put_watch(s, json{{"enabled", true},
                    {"infolder", in},
                    {"outfolder", out},
                    {"poll_interval", 1},
                    {"default_output_formats", {"srt", "txt"}},
                    {"auto_delete_source", true}});
  // Either job may be the first, so the good recording can end up as transcript_1 or transcript_2.
  ASSERT_TRUE(
      qvt::wait_until([&] { return fs::exists(out + "/transcript_1.srt") || fs::exists(out + "/transcript_2.srt"); },
                      std::chrono::seconds(30)));
  ASSERT_TRUE(qvt::wait_until([&] { return !fs::exists(in + "/hearing.wav"); }, std::chrono::seconds(10)));
  json jobs = get(s, "/api/jobs");
  ASSERT_EQ(jobs.size(), 2u);
  // There are two jobs, so a set holding exactly these two states means one job in each. A job
  // still waiting or running would add another state or leave one out.
  EXPECT_TRUE(qvt::wait_until([&] {
    std::set<std::string> now;
    for (const auto& j : get(s, "/api/jobs")) now.insert(j["status"].get<std::string>());
    return now == std::set<std::string>{"complete", "failed"};
  }));
  // A source whose job failed stays, and is not taken again.
  EXPECT_TRUE(fs::exists(in + "/kept.wav"));
  std::vector<std::string> outputs;
  for (const auto& e : fs::directory_iterator(out)) outputs.push_back(e.path().filename());
  // A directory is listed in no fixed order. Both outputs belong to the same job, so sorting puts
  // .srt ahead of .txt.
  std::sort(outputs.begin(), outputs.end());
  ASSERT_EQ(outputs.size(), 2u);
  EXPECT_EQ(outputs[0].substr(outputs[0].size() - 4), ".srt");
  EXPECT_EQ(outputs[1].substr(outputs[1].size() - 4), ".txt");
  // One run for each source: the failed one, still in the folder, has not been run again by now.
  EXPECT_EQ(s.pipeline().runs, 2);
}

// One claimed and one free segment are enough to bring out the refusals. The editor's name has
// spaces around it to show that names are kept and compared as sent: "Ann" may not release what "
// Ann " holds, while a name of spaces alone counts as missing.
TEST(EditorialClaims, RefusalsSayWhy) {
  InProcessServer s;
  Doc doc = make_document(s, "Claims", {{5, json::array({row(0, 2, "hello")})}, {5, json::array()}});
  const std::string a = doc.segments[0], b = doc.segments[1];
  // The path includes the query, so a case can leave out editor_name or write it encoded in its
  // own way.
  struct Case {
    std::string path;
    int status;
    std::string detail;
  };
  ASSERT_EQ(claim(s, a, " Ann ").status, 200);
  const std::vector<Case> cases = {
      {"/api/editorial/segments/" + a + "/claim?editor_name=Bob", 409, "Segment is already claimed by  Ann "},
      {"/api/editorial/segments/" + a + "/claim?editor_name=%20Ann%20", 409, "Segment is already claimed by  Ann "},
      {"/api/editorial/segments/" + b + "/claim?editor_name=%20%20", 400, "editor_name is required"},
      {"/api/editorial/segments/" + b + "/claim", 400, "editor_name is required"},
      {"/api/editorial/segments/nope/claim?editor_name=Bob", 404, "Segment not found"},
      {"/api/editorial/segments/" + a + "/release?editor_name=Ann", 403, "Segment is claimed by  Ann "},
      {"/api/editorial/segments/" + b + "/release?editor_name=Bob", 409, "Segment is not claimed"},
      {"/api/editorial/segments/" + a + "/start-review?editor_name=Bob", 403, "Segment is claimed by  Ann "},
      {"/api/editorial/documents/" + doc.id + "/merge", 409, "Cannot merge: 2 of 2 segments are not reviewed yet"},
  };
  for (const auto& c : cases) {
    Response r = post(s, c.path);
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.js()["detail"], c.detail) << c.path;
  }
  // None of the refused calls above may have changed the claim, so the state is read after all of
  // them have run.
  json seg = get(s, "/api/editorial/documents/" + doc.id + "/segments")[0];
  EXPECT_EQ(seg["status"], "claimed");
  EXPECT_EQ(seg["claimed_by"], " Ann ");
  // A release by the exact holder frees the segment, and then Bob, refused before, gets it.
  ASSERT_EQ(claim(s, a, " Ann ", "release").status, 200);
  seg = get(s, "/api/editorial/documents/" + doc.id + "/segments")[0];
  EXPECT_EQ(seg["status"], "available");
  EXPECT_EQ(seg["claimed_by"], nullptr);
  EXPECT_EQ(claim(s, a, "Bob").status, 200);
}

TEST(EditorialClaims, TenEditorsAtOnceOneWins) {
  InProcessServer s;
  Doc doc = make_document(s, "Race", {{5, json::array({row(0, 2, "hello")})}});
  std::vector<std::future<int>> tries;
  // The shared future is a starting gate: every task waits on it and set_value opens it for all at
  // once. Without it the first claims could be over before the last task had started.
  std::promise<void> go;
  std::shared_future<void> start = go.get_future().share();
  for (int i = 0; i < 10; ++i)
    tries.push_back(std::async(std::launch::async, [&, i] {
      start.wait();
      return claim(s, doc.segments[0], "Editor " + std::to_string(i)).status;
    }));
  go.set_value();
  int won = 0, refused = 0;
  for (auto& t : tries) {
    int status = t.get();
    // A comparison adds 1 or 0. Both totals are checked, since a loser must get a proper 409: one
    // winner and nine refusals account for all ten.
    won += status == 200;
    refused += status == 409;
  }
  EXPECT_EQ(won, 1);
  EXPECT_EQ(refused, 9);
  json seg = get(s, "/api/editorial/documents/" + doc.id + "/segments")[0];
  EXPECT_EQ(seg["status"], "claimed");
  // rfind with position 0 finds the prefix only at the very start, so this asks whether the name
  // begins with "Editor ". Which of the ten won is left open.
  EXPECT_EQ(seg["claimed_by"].get<std::string>().rfind("Editor ", 0), 0u);
}

TEST(EditorialReview, OnlyTheClaimerSavesAndSubmits) {
  InProcessServer s;
  Doc doc = make_document(s, "Review", {{5, json::array({row(0, 2, "helo")})}});
  const std::string seg = doc.segments[0];
  const std::string base = "/api/editorial/segments/" + seg;
  json fixed =
      json::array({row(0, 2, "hello"), {{"start", 2}, {"end", 3}, {"speaker", "Chair"}, {"text", "x"}, {"note", 1}}});
  int changes = 0;
  // Counts the notices about this segment's rows. The three accepted calls, one save and two
  // submits, bring it to 3 at the end. Refused calls, claims and start-review must not add to it.
  editorial(s).on_rows_changed([&](const qv::SegmentInfo& r, qv::EditorialDomain::RowsChange) {
    if (r.id == seg) ++changes;
  });
  EXPECT_EQ(post(s, base + "/save-edit", review("Ann", fixed)).status, 409);  // nobody holds it
  ASSERT_EQ(claim(s, seg, "Ann").status, 200);
  // Nobody holding the segment is a conflict, 409; another editor holding it is a refusal of the
  // person, 403.
  EXPECT_EQ(post(s, base + "/save-edit", review("Bob", fixed)).status, 403);
  // In turn: no segments at all, a row that ends before it starts, a row without a speaker, and an
  // empty editor name.
  for (const json& bad :
       {json{{"editor_name", "Ann"}}, review("Ann", json::array({row(3, 2, "backwards")})),
        review("Ann", json::array({{{"start", 0}, {"end", 1}, {"text", "no speaker"}}})), review("", fixed)})
    EXPECT_EQ(post(s, base + "/save-edit", bad).status, 400) << bad.dump();
  // A save by the claimer moves the segment from claimed to in_review by itself, so start-review
  // is not required first.
  ASSERT_EQ(post(s, base + "/save-edit", review("Ann", fixed)).status, 200);
  json now = get(s, "/api/editorial/documents/" + doc.id + "/segments")[0];
  EXPECT_EQ(now["status"], "in_review");
  EXPECT_EQ(now["transcript_segments"], fixed);  // every member kept as sent
  ASSERT_EQ(post(s, base + "/submit-review", review("Ann", fixed)).status, 200);
  now = get(s, "/api/editorial/documents/" + doc.id + "/segments")[0];
  EXPECT_EQ(now["status"], "reviewed");
  EXPECT_EQ(now["reviewed_by"], "Ann");
  // Submitting ends the claim. From here on the reviewer's name decides who may change the rows.
  EXPECT_EQ(now["claimed_by"], nullptr);
  EXPECT_EQ(get(s, "/api/editorial/documents/" + doc.id)["reviewed_segments"], 1);
  // The reviewer may still correct her review; nobody else may.
  EXPECT_EQ(claim(s, seg, "Ann", "start-review").status, 200);
  EXPECT_EQ(post(s, base + "/submit-review", review("Bob", fixed)).status, 403);
  EXPECT_EQ(post(s, base + "/submit-review", review("Ann", fixed)).status, 200);
  EXPECT_EQ(changes, 3);
}

TEST(EditorialMergeApi, JoinsShiftedTranscriptsAndServesExportsAndCaptions) {
  InProcessServer s;
  // Sets how much neighbouring segments overlap, which the merge takes off each segment's start:
  // the second begins 2 s before the first one's 30 s are over.
  put_watch(s, json{{"editorial_overlap_seconds", 2}});
  Doc doc = make_document(s, "Council: 5/12",
                          {{30, json::array({row(1, 4, "Call to order.")})},
                           {20, json::array({row(0.2, 1.2, "Order."), row(3, 6.5, "The minutes are approved.")})},
                           {10, json::array({row(2, 3, "Adjourned.")})}});
  review_all(s, doc, "Ann");
  Response merged = post(s, "/api/editorial/documents/" + doc.id + "/merge");
  ASSERT_EQ(merged.status, 200) << merged.body;
  json files = merged.js()["export_files"];
  EXPECT_EQ(files.size(), 4u);
  for (const char* f : {"json", "txt", "srt", "docx"}) EXPECT_TRUE(files.contains(f)) << f;
  json d = get(s, "/api/editorial/documents/" + doc.id);
  EXPECT_EQ(d["status"], "complete");
  EXPECT_TRUE(d["completed_at"].is_string());
  EXPECT_EQ(post(s, "/api/editorial/documents/" + doc.id + "/merge").status, 409);

  // Segment 2 starts at 30 - 2 = 28 s, segment 3 at 28 + 20 - 2 = 46 s; "Order." lay in the overlap.
  Response js = qvt::request(s.port(), "GET", "/api/editorial/documents/" + doc.id + "/download/" + enc(files["json"]));
  ASSERT_EQ(js.status, 200);
  EXPECT_NE(js.header("content-disposition").find("attachment"), std::string::npos);
  json rows = js.js()["segments"];
  // Four rows went in and three remain. "Order." would lie at 28 + 0.2 = 28.2 s to 29.2 s, still
  // inside the first segment, so it is dropped. "The minutes are approved." moves to 28 + 3 = 31 s
  // and "Adjourned." to 46 + 2 = 48 s.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1]["text"], "The minutes are approved.");
  EXPECT_DOUBLE_EQ(rows[1]["start"].get<double>(), 31);
  EXPECT_DOUBLE_EQ(rows[2]["start"].get<double>(), 48);
  // %2F keeps the slash inside one part of the URL, so the whole of "../quorvane.db" arrives as
  // the file name. It is not one of the document's exports and is answered like a file that does
  // not exist.
  EXPECT_EQ(qvt::request(s.port(), "GET", "/api/editorial/documents/" + doc.id + "/download/..%2Fquorvane.db").status,
            404);

  Response vtt = qvt::request(s.port(), "GET", "/api/editorial/documents/" + doc.id + "/captions/vtt");
  ASSERT_EQ(vtt.status, 200);
  EXPECT_EQ(vtt.header("content-type"), "text/vtt; charset=utf-8");
  EXPECT_NE(vtt.header("content-disposition").find(".vtt"), std::string::npos);
  EXPECT_EQ(vtt.body.rfind("WEBVTT\n", 0), 0u);
  // Captions use the merged times: the row from 3 to 6.5 s in a segment starting at 28 s runs from
  // 31 to 34.5 s. WebVTT writes a dot before the milliseconds and SRT a comma, so the two formats
  // are checked separately.
  EXPECT_NE(vtt.body.find("00:00:31.000 --> 00:00:34.500\nThe minutes are approved."), std::string::npos) << vtt.body;
  EXPECT_NE(vtt.body.find("00:00:48.000 --> 00:00:49.000\nAdjourned."), std::string::npos) << vtt.body;
  Response srt = qvt::request(s.port(), "GET", "/api/editorial/documents/" + doc.id + "/captions/srt");
  EXPECT_NE(srt.body.find("3\n00:00:48,000 --> 00:00:49,000\nAdjourned.\n"), std::string::npos) << srt.body;
  EXPECT_EQ(qvt::request(s.port(), "GET", "/api/editorial/documents/" + doc.id + "/captions/pdf").status, 404);

  json preview = get(s, "/api/editorial/documents/" + doc.id + "/captions/preview?max_cues=2");
  // cue_count tells how many cues there are in all, and max_cues limits only the list that is
  // returned.
  EXPECT_EQ(preview["cue_count"], 3);
  EXPECT_EQ(preview["cues"].size(), 2u);
  Response gen = post(s, "/api/editorial/documents/" + doc.id + "/captions/generate", json{{"max_line_length", 12}});
  ASSERT_EQ(gen.status, 200) << gen.body;
  EXPECT_EQ(gen.js()["options"]["max_line_length"], 12);
  // The download itself names no options, so the shorter lines can come only from what generate
  // stored.
  vtt = qvt::request(s.port(), "GET", "/api/editorial/documents/" + doc.id + "/captions/vtt");
  std::istringstream lines(vtt.body);
  std::string line;
  int text_lines = 0;
  // Matches whatever is not spoken text: the header, cue numbers and timing lines, and, since the
  // group is optional, blank lines.
  static const std::regex meta(R"(^(WEBVTT|\d+|\d\d:\d\d:\d\d\.\d{3} --> \d\d:\d\d:\d\d\.\d{3})?$)");
  while (std::getline(lines, line)) {
    if (std::regex_match(line, meta)) continue;
    ++text_lines;
    EXPECT_LE(line.size(), 12u) << line;
  }
  // The length check alone would pass on a body without text. With 12 characters to a line, "Call
  // to order." needs two lines and "The minutes are approved." three, so fewer than five means
  // that the text was not wrapped.
  EXPECT_GE(text_lines, 5);
  EXPECT_EQ(post(s, "/api/editorial/documents/" + doc.id + "/captions/generate", json{{"max_lines", 9}}).status, 400);
  // After the merge the segments stay as they were merged.
  EXPECT_EQ(post(s, "/api/editorial/segments/" + doc.segments[0] + "/save-edit", review("Ann", json::array())).status,
            409);
}

TEST(EditorialVideo, ServedInRanges) {
  InProcessServer s;
  Doc doc = make_document(s, "Video", {{5, json::array()}, {5, json::array()}});
  std::string video = s.data_dir() + "/clip.webm";
  std::string bytes;
  // The pattern repeats only every 251 bytes, so a slice that is off by a few bytes does not
  // compare equal. The index is 64 bits wide because 299999 * 7919 is about 2.4 billion, more than
  // a signed 32-bit int can hold.
  for (int64_t i = 0; i < 300000; ++i) bytes.push_back(char(i * 7919 % 251));
  write_file(video, bytes);
  qv::TranscriptResult r;
  r.duration = 5;
  auto& ed = editorial(s);
  {
    // finish_ingest is called by hand here, so the segments, which already count as ingested, are
    // first put back to pending. The block holds the database lock for the UPDATE alone and gives
    // it up before the service is called.
    auto lock = ed.repo().db().lock();
    ed.repo().db().exec("UPDATE editorial_segments SET status = 'pending'");
  }
  ed.finish_ingest(doc.segments[0], r, true, video);
  const std::string url = "/api/editorial/segments/" + doc.segments[0] + "/video";
  json seg = get(s, "/api/editorial/documents/" + doc.id + "/segments")[0];
  EXPECT_EQ(seg["has_video"], true);

  Response whole = qvt::request(s.port(), "GET", url);
  ASSERT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, bytes);
  EXPECT_EQ(whole.header("content-type"), "video/webm");
  EXPECT_EQ(whole.header("accept-ranges"), "bytes");
  struct Case {
    std::string range;
    size_t first, last;
  };
  // Both ends are included, so 1000-70000 is 69001 bytes. An open end runs to the last byte,
  // 299999; "-100" means the last hundred, from 299900; an end past the file is cut back to
  // 299999.
  for (const Case& c : std::vector<Case>{{"bytes=0-0", 0, 0},
                                         {"bytes=1000-70000", 1000, 70000},
                                         {"bytes=299000-", 299000, 299999},
                                         {"bytes=-100", 299900, 299999},
                                         {"bytes=299990-400000", 299990, 299999}}) {
    Response part = qvt::request(s.port(), "GET", url, {{"Range", c.range}});
    ASSERT_EQ(part.status, 206) << c.range;
    EXPECT_EQ(part.header("content-range"),
              "bytes " + std::to_string(c.first) + "-" + std::to_string(c.last) + "/300000")
        << c.range;
    EXPECT_EQ(part.body, bytes.substr(c.first, c.last - c.first + 1)) << c.range;
  }
  // The file has 300000 bytes and the last one is number 299999, so a range starting at 300000
  // holds nothing. The reply is 416 and names the real size so that a player can ask again.
  Response past = qvt::request(s.port(), "GET", url, {{"Range", "bytes=300000-"}});
  EXPECT_EQ(past.status, 416);
  EXPECT_EQ(past.header("content-range"), "bytes */300000");
  // HEAD gives the length a GET would have, without sending the bytes.
  Response head = qvt::request(s.port(), "HEAD", url);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("content-length"), "300000");
  EXPECT_TRUE(head.body.empty());
  // A range asked against another version of the file gets the whole of this one.
  Response stale = qvt::request(s.port(), "GET", url, {{"Range", "bytes=0-9"}, {"If-Range", "\"other\""}});
  EXPECT_EQ(stale.status, 200);
  EXPECT_EQ(stale.body.size(), bytes.size());
  // With the tag from the first full reply the condition holds, and the range is served.
  Response same = qvt::request(s.port(), "GET", url, {{"Range", "bytes=0-9"}, {"If-Range", whole.header("etag")}});
  EXPECT_EQ(same.status, 206);

  Response none = qvt::request(s.port(), "GET", "/api/editorial/segments/" + doc.segments[1] + "/video");
  EXPECT_EQ(none.status, 404);
  EXPECT_EQ(none.js()["detail"], "This segment has no video");
}

}  // namespace
