// The segment editor's server side over HTTP: waveform peaks from real audio (ffmpeg), hotkey
// settings per editor, index points (also from a meeting's agenda) and annotations.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "editor/waveform.hh"
#include "editorial/editorial_service.hh"
#include "fixtures.hh"
#include "support.hh"

namespace {

using qvt::InProcessServer;
using qvt::json;
using qvt::Refusal;
using qvt::Response;
namespace fs = std::filesystem;

// Drives the segment editor's routes on an in-process server, and the peak computation both
// directly and over HTTP. Requests go through send, or through ok where a 200 is expected.
// Documents are set up by make_document straight through the editorial service, and the tests then
// address them by the ids it returns. Waveforms are computed in the background, so those checks
// poll until an answer settles; the other routes answer at once. Refusal tables run against a
// server already holding valid data, and later checks confirm that this data is unchanged.
Response send(InProcessServer& s, const std::string& method, const std::string& path, const json& body = nullptr) {
  if (body.is_null()) return qvt::request(s.port(), method, path);
  return qvt::request(s.port(), method, path, {{"Content-Type", "application/json"}}, body.dump());
}

// A wrong status is recorded but does not stop the test, since ASSERT cannot be used in a function
// that returns a value; the caller goes on with whatever the body holds.
json ok(InProcessServer& s, const std::string& method, const std::string& path, const json& body = nullptr) {
  Response r = send(s, method, path, body);
  EXPECT_EQ(r.status, 200) << method << " " << path << ": " << r.body;
  return r.js();
}

// 16 kHz mono 16-bit PCM: `quiet` seconds of silence, then `loud` seconds of a square wave at amplitude.
void write_wav(const std::string& path, double quiet, double loud, int16_t amplitude) {
  std::vector<int16_t> samples(size_t(quiet * 16000), 0);
  // The sign flips at every sample, so any slice of two or more loud samples holds both +amplitude
  // and -amplitude. The cast is needed because negating an int16_t yields an int.
  for (size_t i = 0; i < size_t(loud * 16000); ++i) samples.push_back(i % 2 ? amplitude : int16_t(-amplitude));
  // These write the number's bytes as they lie in memory, which is the order WAV wants on a
  // little-endian machine.
  auto u32 = [](std::ofstream& o, uint32_t v) { o.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](std::ofstream& o, uint16_t v) { o.write(reinterpret_cast<const char*>(&v), 2); };
  std::ofstream o(path, std::ios::binary);
  // Two bytes a sample: one quiet and one loud second are 32000 samples, so 64000 bytes.
  uint32_t data = uint32_t(samples.size() * 2);
  o.write("RIFF", 4);
  // The RIFF size leaves out the first eight bytes of the file: 36 bytes of remaining header plus
  // the data, 64036 for two seconds.
  u32(o, 36 + data);
  o.write("WAVEfmt ", 8);
  // The format chunk is 16 bytes long and its fields must come in this order: PCM, one channel,
  // sample rate, bytes a second (16000 * 2), bytes a frame, bits a sample.
  u32(o, 16);
  u16(o, 1);
  u16(o, 1);
  u32(o, 16000);
  u32(o, 32000);
  u16(o, 2);
  u16(o, 16);
  o.write("data", 4);
  u32(o, data);
  o.write(reinterpret_cast<const char*>(samples.data()), data);
}

// The ids that URLs need; segment is the document's only one.
struct Doc {
  std::string id, segment;
};

// A document of one transcribed segment of two minutes whose recording is at source.
Doc make_document(InProcessServer& s, const std::string& name, const std::string& source) {
  auto& ed = s.app().editorial().service();
  // Called on the service itself, so no upload or transcription job runs. The source is just a
  // path here, and tests that never ask for a waveform pass one that does not exist.
  ed.add_file(name, "part-1.wav", source, 1, 1);
  // The document is found again by the name it was added under, so the callers use a different
  // name for each document on one server.
  Doc doc{ed.repo().document_by_folder(name)->id, ed.repo().segments(ed.repo().document_by_folder(name)->id)[0].id};
  qv::TranscriptResult r;
  // This length sets the limit for timestamps in the refusal tables below: 120 s of recording
  // allows at most 121.
  r.duration = 120;
  ed.finish_ingest(doc.segment, r, false, std::nullopt);
  return doc;
}

TEST(EditorWaveform, PeaksCoverEverySampleInEqualSlices) {
  const int16_t samples[] = {0, 16384, -16384, 0, 0, 0, 32767, -32768, 1, 2};
  // The bounds are those of 10 * i / 4 rounded down: 2.5 gives 2 and 7.5 gives 7, so the slices
  // hold 2, 3, 2 and 3 samples and none is left out.
  json p = qv::editor::peaks_of(samples, 10, 4);  // slices [0,2) [2,5) [5,7) [7,10)
  // Each pair is the lowest and highest sample over 32768, to four decimals: 16384 gives 0.5,
  // 32767 gives 0.99997 and so 1.0, and 2 gives 0.00006 and so 0.0001.
  EXPECT_EQ(p, json::parse("[[0,0.5],[-0.5,0],[0,1.0],[-1.0,0.0001]]"));
  // Fed in blocks that cut across the slices, the same pairs.
  qv::editor::PeakSlices blocks(10, 4);
  // Blocks of three start at 0, 3, 6 and 9. The first already crosses the bound at 2, and std::min
  // cuts the last to the one sample left.
  for (size_t at = 0; at < 10; at += 3) blocks.feed(samples + at, std::min<size_t>(3, 10 - at));
  EXPECT_EQ(blocks.take(), p);
  // Asking for 2000 pairs from three samples gives one pair a sample, not empty slices; no samples
  // at all give an empty list.
  EXPECT_EQ(qv::editor::peaks_of(samples, 3, 2000).size(), 3u);  // fewer samples than pairs
  EXPECT_TRUE(qv::editor::peaks_of(samples, 0).empty());
}

// The answer once the background computation has settled: the stored peaks, or why not.
Response settled_waveform(InProcessServer& s, const std::string& url) {
  Response r;
  bool settled = qvt::wait_until(
      [&] {
        r = send(s, "GET", url);
        // Only this exact answer means waiting. Any other 409, such as that for a recording that
        // cannot be decoded, ends the polling and is handed to the caller.
        return !(r.status == 409 && r.js()["detail"] == "Waveform is being computed");
      },
      std::chrono::seconds(30));
  EXPECT_TRUE(settled) << url;
  return r;
}

TEST(EditorWaveform, ComputedOffTheRequestPathStoredAndRegenerated) {
  InProcessServer s;
  std::string wav = s.data_dir() + "/part-1.wav";
  // One silent second, then one at 16384, which is half of full scale and so 0.5 in the peaks.
  write_wav(wav, 1, 1, 16384);
  Doc doc = make_document(s, "Wave", wav);
  const std::string url = "/api/editor/waveform/" + doc.segment;

  // A segment stored without peaks is not decoded inside the request.
  Response first = send(s, "GET", url);
  EXPECT_EQ(first.status, 409);
  EXPECT_EQ(first.js()["detail"], "Waveform is being computed");
  Response computed = settled_waveform(s, url);
  ASSERT_EQ(computed.status, 200) << computed.body;
  json peaks = computed.js()["peaks"];
  // Must stop the test when it fails: the loop below subtracts 2 from half the size, which would
  // wrap round for a very short list.
  ASSERT_EQ(peaks.size(), qv::editor::kPeakPairs);
  for (size_t i = 0; i < peaks.size(); ++i) {
    ASSERT_LE(peaks[i][0].get<double>(), peaks[i][1].get<double>());
    // The sound starts exactly halfway. With 100 pairs, 0 to 47 expect 0, 53 to 99 expect 0.5, and
    // 48 to 52 get -1, which only marks them to be skipped.
    double expect = i < peaks.size() / 2 - 2 ? 0 : (i > peaks.size() / 2 + 2 ? 0.5 : -1);
    if (expect < 0) continue;  // the slices around the change may hold either
    EXPECT_NEAR(peaks[i][1].get<double>(), expect, 0.02) << i;
    EXPECT_NEAR(peaks[i][0].get<double>(), -expect, 0.02) << i;
  }

  // Kept: the stored peaks are served although the recording changed.
  write_wav(wav, 2, 0, 0);
  EXPECT_EQ(ok(s, "GET", url)["peaks"], peaks);
  // Regenerating decodes the recording as it is now; the old peaks are served until then.
  Response regen = send(s, "POST", url);
  EXPECT_EQ(regen.status, 202);
  EXPECT_EQ(regen.js(), (json{{"segment_id", doc.segment}, {"status", "computing"}}));
  json silent;
  // Every poll goes through ok, so the route must keep answering 200 with the old peaks until the
  // new ones replace them. The last answer stays in silent for the checks below.
  ASSERT_TRUE(
      qvt::wait_until([&] { return (silent = ok(s, "GET", url)["peaks"]) != peaks; }, std::chrono::seconds(30)));
  // An empty list differs from the old peaks as well, and the loop below would then pass without
  // checking anything.
  ASSERT_FALSE(silent.empty());
  for (const auto& pair : silent) EXPECT_EQ(pair, json::array({0, 0}));

  // Overwrites the recording the first document points to as well; its stored peaks must outlast
  // this, as the last check of the test shows.
  std::ofstream(wav, std::ios::trunc) << "not audio at all";
  Doc broken = make_document(s, "Broken", wav);
  const std::string broken_url = "/api/editor/waveform/" + broken.segment;
  Response undecodable = settled_waveform(s, broken_url);
  EXPECT_EQ(undecodable.status, 409);
  EXPECT_NE(undecodable.js()["detail"].get<std::string>().find("could not be decoded"), std::string::npos)
      << undecodable.body;
  // Told once; the next request tries again.
  EXPECT_EQ(send(s, "GET", broken_url).js()["detail"], "Waveform is being computed");
  // With the file gone, a POST is refused straight away instead of being answered 202 and failing
  // later in the background.
  fs::remove(wav);
  qvt::expect_refusals(
      s, {
             {"unknown segment", "GET", "/api/editor/waveform/nope", "", 404, "Segment not found"},
             {"regenerating an unknown segment", "POST", "/api/editor/waveform/nope", "", 404, "Segment not found"},
             {"recording gone", "POST", broken_url, "", 409, "no longer on the server"},
         });
  EXPECT_EQ(ok(s, "GET", url)["peaks"], silent);  // a failure of another segment changes nothing here
}

TEST(EditorHotkeys, DefaultsThenPerEditorAcrossRestarts) {
  std::string dir = qvt::make_temp_dir();
  // Differs from the defaults in more than keys: it has an action they lack, jump, and a capital
  // in F8, and both must come back as sent.
  json mine =
      json::parse(R"({"play_pause":"ctrl+space","rewind":"f7","forward":"F8","save":"ctrl+s","jump":"alt+shift+j"})");
  {
    // This server is gone at the end of the scope, so the one started later on the same folder can
    // know the bindings only from what was stored.
    InProcessServer s({}, dir);
    json defaults = ok(s, "GET", "/api/editor/hotkeys/defaults")["config"];
    EXPECT_EQ(defaults, json::parse(R"({"play_pause":"space","rewind":"f3","forward":"f4","save":"ctrl+s"})"));
    // An editor who has stored nothing is answered with the defaults, not with an error.
    EXPECT_EQ(ok(s, "GET", "/api/editor/hotkeys?editor_name=Ann%20Lee")["config"], defaults);
    ok(s, "PUT", "/api/editor/hotkeys?editor_name=Ann%20Lee", {{"config", mine}});
    // The refused PUTs all name Bob, so that the check after the table can tell whether a refusal
    // stored anything. Ann's bindings are saved before the table and must come through it
    // untouched.
    qvt::expect_refusals(
        s,
        {
            {"no editor", "GET", "/api/editor/hotkeys", "", 400, "editor_name is required"},
            {"no config", "PUT", "/api/editor/hotkeys?editor_name=Bob", "{}", 400, "config must be an object"},
            {"bad binding", "PUT", "/api/editor/hotkeys?editor_name=Bob", R"({"config":{"save":"ctrl+"}})", 400,
             "config.save"},
            {"not text", "PUT", "/api/editor/hotkeys?editor_name=Bob", R"({"config":{"save":5}})", 400, "config.save"},
            {"NUL in an action", "PUT", "/api/editor/hotkeys?editor_name=Bob", R"({"config":{"sa\u0000ve":"f5"}})", 400,
             "an action's name must not contain NUL characters"},
            {"huge action name", "PUT", "/api/editor/hotkeys?editor_name=Bob",
             R"({"config":{")" + std::string(100000, 'a') + R"(":"f5"}})", 400,
             "an action's name must be 50 characters"},
            {"control in the editor", "GET", "/api/editor/hotkeys?editor_name=Bob%01", "", 400,
             "editor_name must not contain control characters"},
        });
    // Still on the defaults: none of the refused PUTs left a partial or empty config behind.
    EXPECT_EQ(ok(s, "GET", "/api/editor/hotkeys?editor_name=Bob")["is_default"], true);
  }
  InProcessServer again({}, dir);
  json ann = ok(again, "GET", "/api/editor/hotkeys?editor_name=Ann%20Lee");
  EXPECT_EQ(ann["config"], mine);  // in the order stored
  EXPECT_EQ(ann["is_default"], false);
  qvt::remove_dir(dir);
}

TEST(EditorIndexPoints, StoredPerDocumentFilteredChangedAndDeleted) {
  InProcessServer s;
  Doc doc = make_document(s, "Index", "/nowhere.wav");
  Doc other = make_document(s, "Other", "/nowhere.wav");
  json made = ok(s, "POST", "/api/index-points",
                 {{"document_id", doc.id},
                  {"category", "bill"},
                  {"label", "  Bill 12 "},
                  {"video_timestamp", 83.6},
                  {"created_by", "Ann"}});
  EXPECT_EQ(made["label"], "  Bill 12 ");  // as typed
  EXPECT_EQ(made["created_by"], "Ann");
  ok(s, "POST", "/api/index-points",
     {{"document_id", doc.id},
      {"category", "topic"},
      {"label", "Budget"},
      {"video_timestamp", 10},
      {"created_by", "Bo"}});
  // A point in another document, so that the count of two below also proves the filter by
  // document.
  ok(s, "POST", "/api/index-points",
     {{"document_id", other.id}, {"label", "Elsewhere"}, {"video_timestamp", 1}, {"created_by", "Bo"}});

  json all = ok(s, "GET", "/api/index-points?document_id=" + doc.id);
  ASSERT_EQ(all.size(), 2u);
  // Budget was made second but lies at 10 s, ahead of the bill at 83.6 s, so the order cannot be
  // that of creation.
  EXPECT_EQ(all[0]["label"], "Budget");  // in time order
  for (const char* m : {"id", "document_id", "category", "label", "video_timestamp", "created_by"})
    EXPECT_TRUE(all[1].contains(m)) << m;
  EXPECT_EQ(ok(s, "GET", "/api/index-points?document_id=" + doc.id + "&category=bill").size(), 1u);
  // An empty category counts as no filter, not as a category that nothing matches.
  EXPECT_EQ(ok(s, "GET", "/api/index-points?document_id=" + doc.id + "&category=").size(), 2u);

  std::string id = made["id"];
  // Only the fields sent are changed, so the category must survive. The new time, 5 s, moves the
  // point ahead of Budget at 10 s, which the check on the first element relies on.
  json changed = ok(s, "PUT", "/api/index-points/" + id, {{"label", "Bill 12A"}, {"video_timestamp", 5}});
  EXPECT_EQ(changed["label"], "Bill 12A");
  EXPECT_EQ(changed["category"], "bill");
  EXPECT_EQ(ok(s, "GET", "/api/index-points?document_id=" + doc.id)[0]["id"], id);

  // Left without its closing brace: a row appends one more field and the brace, as in body +
  // ,"category":"gossip"}. Used on its own it would not be valid JSON.
  std::string body = R"({"document_id":")" + doc.id + R"(","label":"x","created_by":"Ann")";
  // The time limit is the recording's 120 s plus one, so 121.5 is refused; a label of 1001
  // characters is one too many. The rows that change a point need it to exist, so the table runs
  // before the DELETE.
  qvt::expect_refusals(
      s,
      {
          {"no document", "GET", "/api/index-points", "", 400, "document_id is required"},
          {"unknown document", "GET", "/api/index-points?document_id=nope", "", 404, "Document not found"},
          {"blank label", "POST", "/api/index-points", R"({"document_id":")" + doc.id + R"(","label":"  "})", 400,
           "label"},
          {"bad category", "POST", "/api/index-points", body + R"(,"category":"gossip"})", 400, "Unknown category"},
          {"no maker", "POST", "/api/index-points", R"({"document_id":")" + doc.id + R"(","label":"x"})", 400,
           "created_by is required"},
          {"blank maker", "POST", "/api/index-points",
           R"({"document_id":")" + doc.id + R"(","label":"x","created_by":" "})", 400, "created_by must not be empty"},
          {"negative time", "POST", "/api/index-points", body + R"(,"video_timestamp":-1})", 400, "video_timestamp"},
          {"time as text", "POST", "/api/index-points", body + R"(,"video_timestamp":"3"})", 400, "video_timestamp"},
          {"time past the recording", "POST", "/api/index-points", body + R"(,"video_timestamp":121.5})", 400,
           "video_timestamp must be at most 121 seconds"},
          {"time beyond all", "POST", "/api/index-points", body + R"(,"video_timestamp":1e308})", 400,
           "video_timestamp must be at most"},
          {"NUL in a label", "POST", "/api/index-points", R"({"document_id":")" + doc.id + R"(","label":"a\u0000b"})",
           400, "label must not contain NUL characters"},
          {"line break in a label", "POST", "/api/index-points",
           R"({"document_id":")" + doc.id + R"(","label":"a\nb"})", 400, "label must not contain control characters"},
          {"label too long", "POST", "/api/index-points",
           R"({"document_id":")" + doc.id + R"(","label":")" + std::string(1001, 'x') + R"("})", 400,
           "label must be 1000 characters or less"},
          {"bell in the maker", "POST", "/api/index-points",
           R"({"document_id":")" + doc.id + R"(","label":"x","created_by":"Ann\u0007"})", 400,
           "created_by must not contain control characters"},
          {"move to another document", "PUT", "/api/index-points/" + id, R"({"document_id":"x"})", 400,
           "document_id cannot be changed"},
          {"unknown point", "PUT", "/api/index-points/nope", R"({"label":"y"})", 404, "Index point not found"},
          {"delete unknown", "DELETE", "/api/index-points/nope", "", 404, "Index point not found"},
      });
  ok(s, "DELETE", "/api/index-points/" + id);
  EXPECT_EQ(ok(s, "GET", "/api/index-points?document_id=" + doc.id).size(), 1u);
}

TEST(EditorIndexPoints, BulkFromTheTimedAgendaItemsOfAMeeting) {
  InProcessServer s;
  Doc doc = make_document(s, "Council", "/nowhere.wav");
  std::string meeting = ok(s, "POST", "/api/meetings", {{"title", "Council"}})["id"];
  std::string agenda = "/api/meetings/" + meeting + "/agenda";
  // A time of 0 counts as timed. The item number is given as text here and as a number in the next
  // item, and both must lead the label in the same way, as "1. " and "2. ".
  ok(s, "POST", agenda, {{"title", "Call to order"}, {"item_number", "1"}, {"video_timestamp", 0}});
  // 125.5 lies past the 121 s that a single POST allows for this document; the bulk route takes
  // the agenda's time as it stands.
  ok(s, "POST", agenda, {{"title", "Budget"}, {"item_number", 2}, {"video_timestamp", 125.5}});
  // Without a time there is no place to put a point, so this item yields none and the count below
  // is 2, not 3.
  ok(s, "POST", agenda, {{"title", "Untimed"}});
  const std::string bulk = "/api/index-points/bulk?document_id=" + doc.id + "&meeting_id=" + meeting;

  json made = ok(s, "POST", bulk);
  EXPECT_EQ(made["count"], 2);
  json points = ok(s, "GET", "/api/index-points?document_id=" + doc.id);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0]["label"], "1. Call to order");
  EXPECT_EQ(points[1]["label"], "2. Budget");
  EXPECT_EQ(points[1]["category"], "agenda");
  EXPECT_EQ(points[1]["video_timestamp"], 125.5);
  // Skipped counts the two timed items that already have their points; the untimed one is not
  // among them.
  EXPECT_EQ(ok(s, "POST", bulk)["skipped"], 2);  // a second run makes no copies
  EXPECT_EQ(ok(s, "GET", "/api/index-points?document_id=" + doc.id).size(), 2u);

  qvt::expect_refusals(
      s, {
             {"unknown meeting", "POST", "/api/index-points/bulk?document_id=" + doc.id + "&meeting_id=999", "", 404,
              "Meeting not found"},
             {"unknown document", "POST", "/api/index-points/bulk?document_id=nope&meeting_id=" + meeting, "", 404,
              "Document not found"},
             {"no meeting", "POST", "/api/index-points/bulk?document_id=" + doc.id, "", 400, "meeting_id is required"},
         });
}

TEST(EditorAnnotations, ColouredByTypeFilteredResolvedAndDeleted) {
  InProcessServer s;
  Doc doc = make_document(s, "Notes", "/nowhere.wav");
  // Merges extra over a valid annotation by key, so a test names only what differs: a given
  // video_timestamp replaces the 30, for example.
  auto make = [&](const json& extra) {
    json body = {{"document_id", doc.id}, {"editor_name", "Ann"}, {"label", "check"}, {"video_timestamp", 30}};
    body.update(extra);
    return ok(s, "POST", "/api/annotations", body);
  };
  // No colour is sent, so it follows from the type. A colour that is sent wins over the type's
  // own, and a type that is not known gets a fallback colour.
  json flag = make({{"annotation_type", "flag"}});
  EXPECT_EQ(flag["color"], "#ef4444");
  EXPECT_EQ(flag["resolved"], false);
  EXPECT_EQ(make({{"annotation_type", "note"}, {"color", "#123abc"}, {"video_timestamp", 90}})["color"], "#123abc");
  EXPECT_EQ(make({{"annotation_type", "memo"}, {"video_timestamp", 5}})["color"], "#3b82f6");  // unknown type kept

  json all = ok(s, "GET", "/api/annotations?document_id=" + doc.id);
  ASSERT_EQ(all.size(), 3u);
  // Made last but placed at 5 s, before those at 30 and 90: the list is in time order here too.
  EXPECT_EQ(all[0]["annotation_type"], "memo");
  for (const char* m :
       {"id", "document_id", "editor_name", "annotation_type", "label", "video_timestamp", "color", "resolved"})
    EXPECT_TRUE(all[0].contains(m)) << m;

  ok(s, "POST", "/api/annotations/" + flag["id"].get<std::string>() + "/resolve");
  std::string q = "/api/annotations?document_id=" + doc.id;
  // One of three is resolved, so the two values of the filter must split the list 1 and 2.
  EXPECT_EQ(ok(s, "GET", q + "&resolved=true").size(), 1u);
  EXPECT_EQ(ok(s, "GET", q + "&resolved=false").size(), 2u);
  // Filters narrow each other: the only flag is the resolved one, so asking for unresolved flags
  // gives an empty list, not an error.
  EXPECT_EQ(ok(s, "GET", q + "&annotation_type=flag&resolved=true")[0]["color"], "#ef4444");
  EXPECT_EQ(ok(s, "GET", q + "&annotation_type=flag&resolved=false").size(), 0u);

  // Open-ended as in the index point test: a row adds its last field and the closing brace.
  std::string body = R"({"document_id":")" + doc.id + R"(","label":"x","editor_name":"Ann")";
  qvt::expect_refusals(
      s, {
             {"bad resolved", "GET", q + "&resolved=yes", "", 400, "resolved must be"},
             {"no editor", "POST", "/api/annotations", R"({"document_id":")" + doc.id + R"(","label":"x"})", 400,
              "editor_name"},
             {"bad colour", "POST", "/api/annotations", body + R"(,"color":"red"})", 400, "color"},
             {"NUL in the editor", "POST", "/api/annotations",
              R"({"document_id":")" + doc.id + R"(","label":"x","editor_name":"A\u0000"})", 400,
              "editor_name must not contain NUL characters"},
             {"C1 control in a label", "POST", "/api/annotations",
              R"({"document_id":")" + doc.id + R"(","label":"x\u0085","editor_name":"A"})", 400,
              "label must not contain control characters"},
             {"time past the recording", "POST", "/api/annotations", body + R"(,"video_timestamp":500})", 400,
              "video_timestamp must be at most 121 seconds"},
             {"unknown document", "POST", "/api/annotations", R"({"document_id":"nope","label":"x","editor_name":"A"})",
              404, "Document not found"},
             {"resolve unknown", "POST", "/api/annotations/nope/resolve", "", 404, "Annotation not found"},
             {"delete unknown", "DELETE", "/api/annotations/nope", "", 404, "Annotation not found"},
         });
  // The flag is resolved by now, and that does not stop it from being deleted; the other two stay.
  ok(s, "DELETE", "/api/annotations/" + flag["id"].get<std::string>());
  EXPECT_EQ(ok(s, "GET", q).size(), 2u);
}

}  // namespace
