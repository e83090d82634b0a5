// One cast of speakers per editorial document, over HTTP with the scripted pipeline's voices:
// labels kept from segment to segment and across a restart, stored speakers named, and an
// editor's name for a voice carried to the segments not reviewed yet.
#include <gtest/gtest.h>

#include <set>

#include "editorial/editorial_service.hh"
#include "fixtures.hh"
#include "speakers/speakers.hh"

namespace {

using qvt::InProcessServer;
using qvt::json;
using qvt::Response;

// Voices as the pipeline would hear them: A, B and C, each unlike the others.
const std::vector<float> kA = {1, 0, 0, 0}, kB = {0, 1, 0, 0}, kC = {0, 0, 1, 0};

// A transcribed segment of 30 s: one row per (label, voice) in order, two seconds each, from 10 s.
qv::TranscriptResult heard(const std::vector<std::pair<std::string, std::vector<float>>>& turns) {
  qv::TranscriptResult r;
  double at = 10;
  for (const auto& [label, voice] : turns) {
    r.segments.push_back({at, at + 2, label, "words of " + label});
    at += 2;
    if (std::none_of(r.voices.begin(), r.voices.end(), [&](const qv::SpeakerVoice& v) { return v.label == label; }))
      r.voices.push_back({label, voice, 1});
  }
  r.duration = 30;  // longer than the overlap between segments, which the rows stay clear of
  return r;
}

// Adds the segment `file` to the document of `folder` and ingests it as heard; its id.
std::string ingest(InProcessServer& s, const std::string& folder, const std::string& file,
                   const qv::TranscriptResult& result) {
  auto& ed = s.app().editorial().service();
  ed.add_file(folder, file, "/nowhere/" + file, 1, 1);
  const auto doc = ed.repo().document_by_folder(folder);
  for (const auto& seg : ed.repo().segments(doc->id))
    if (seg.original_filename == file) {
      ed.finish_ingest(seg.id, result, false, std::nullopt);
      return seg.id;
    }
  ADD_FAILURE() << file << " was not added";
  return "";
}

// The speakers of a segment's rows, in order.
std::vector<std::string> speakers_of(InProcessServer& s, const std::string& segment_id) {
  auto seg = s.app().editorial().repo().segment(segment_id);
  std::vector<std::string> out;
  for (const auto& row : json::parse(seg->transcript)) out.push_back(row["speaker"]);
  return out;
}

Response post(InProcessServer& s, const std::string& path, const json& body = nullptr) {
  if (body.is_null()) return qvt::request(s.port(), "POST", path);
  return qvt::request(s.port(), "POST", path, {{"Content-Type", "application/json"}}, body.dump());
}

void claim(InProcessServer& s, const std::string& segment, const std::string& editor) {
  ASSERT_EQ(post(s, "/api/editorial/segments/" + segment + "/claim?editor_name=" + qvt::enc(editor)).status, 200);
}

void review(InProcessServer& s, const std::string& segment, const std::string& editor) {
  claim(s, segment, editor);
  auto seg = s.app().editorial().repo().segment(segment);
  ASSERT_EQ(post(s, "/api/editorial/segments/" + segment + "/submit-review",
                 json{{"editor_name", editor}, {"segments", json::parse(seg->transcript)}})
                .status,
            200);
}

json rename(const std::string& editor, const std::string& speaker, const std::string& name, bool enroll = false) {
  return json{{"editor_name", editor}, {"speaker", speaker}, {"name", name}, {"enroll", enroll}};
}

TEST(EditorialCast, LaterSegmentsTakeTheLabelsEarlierOnesSetAlsoAfterARestart) {
  const std::string data = qvt::make_temp_dir();
  std::string first, second;
  {
    InProcessServer s({}, data);
    first = ingest(s, "Council", "1.wav", heard({{"SPEAKER_00", kA}, {"SPEAKER_01", kB}, {"SPEAKER_00", kA}}));
    // The pipeline numbers each segment's voices afresh: here B comes first, then a newcomer.
    second = ingest(s, "Council", "2.wav", heard({{"SPEAKER_00", kB}, {"SPEAKER_01", kA}, {"SPEAKER_02", kC}}));
    EXPECT_EQ(speakers_of(s, first), (std::vector<std::string>{"SPEAKER_00", "SPEAKER_01", "SPEAKER_00"}));
    EXPECT_EQ(speakers_of(s, second), (std::vector<std::string>{"SPEAKER_01", "SPEAKER_00", "SPEAKER_02"}));
  }
  InProcessServer s({}, data);
  const auto third = ingest(s, "Council", "3.wav", heard({{"SPEAKER_00", kC}, {"SPEAKER_01", kB}}));
  EXPECT_EQ(speakers_of(s, third), (std::vector<std::string>{"SPEAKER_02", "SPEAKER_01"}));
  // A voice only somewhat like A gets a label of its own, until more of it shows it is A: then
  // the segments not reviewed yet show it as A.
  const auto fourth = ingest(s, "Council", "4.wav", heard({{"SPEAKER_00", {0.6f, 0, 0, 0.8f}}}));
  EXPECT_EQ(speakers_of(s, fourth), (std::vector<std::string>{"SPEAKER_03"}));
  auto more = heard({{"SPEAKER_00", {0.8f, 0, 0, 0.6f}}});
  more.segments[0].end = 30;  // twenty seconds of it
  const auto fifth = ingest(s, "Council", "5.wav", more);
  EXPECT_EQ(speakers_of(s, fifth), (std::vector<std::string>{"SPEAKER_00"}));
  EXPECT_EQ(speakers_of(s, fourth), (std::vector<std::string>{"SPEAKER_00"}));
  // A voice with too little speech to tell takes a label of its own, and the segments after it
  // (each read against the cast as stored, voices joined or unheard among them) go on as before.
  const auto sixth = ingest(s, "Council", "6.wav", heard({{"SPEAKER_00", {}}, {"SPEAKER_01", kB}}));
  EXPECT_EQ(speakers_of(s, sixth), (std::vector<std::string>{"SPEAKER_04", "SPEAKER_01"}));
  const auto seventh = ingest(s, "Council", "7.wav", heard({{"SPEAKER_00", kC}}));
  EXPECT_EQ(speakers_of(s, seventh), (std::vector<std::string>{"SPEAKER_02"}));
  // Another document has a cast of its own.
  const auto other = ingest(s, "Planning", "1.wav", heard({{"SPEAKER_00", kB}}));
  EXPECT_EQ(speakers_of(s, other), (std::vector<std::string>{"SPEAKER_00"}));
  qvt::remove_dir(data);
}

TEST(EditorialCast, StoredSpeakersAreNamedInEverySegmentNotReviewedYet) {
  InProcessServer s;
  s.app().speakers().enroll("Alice", kA, "a job", "SPEAKER_00");
  const auto first = ingest(s, "Council", "1.wav", heard({{"SPEAKER_00", kA}, {"SPEAKER_01", kB}}));
  const auto second = ingest(s, "Council", "2.wav", heard({{"SPEAKER_00", kB}}));
  EXPECT_EQ(speakers_of(s, first), (std::vector<std::string>{"Alice", "SPEAKER_01"}));
  EXPECT_EQ(speakers_of(s, second), (std::vector<std::string>{"SPEAKER_01"}));
  review(s, first, "Ann");

  // B is enrolled in the meantime: the next segment that hears B names B, and so does the
  // segment not reviewed yet; the reviewed one stays as its reviewer left it.
  s.app().speakers().enroll("Bob", kB, "a job", "SPEAKER_01");
  const auto third = ingest(s, "Council", "3.wav", heard({{"SPEAKER_00", kB}, {"SPEAKER_01", kA}}));
  EXPECT_EQ(speakers_of(s, third), (std::vector<std::string>{"Bob", "Alice"}));
  EXPECT_EQ(speakers_of(s, second), (std::vector<std::string>{"Bob"}));
  EXPECT_EQ(speakers_of(s, first), (std::vector<std::string>{"Alice", "SPEAKER_01"}));
  // Heard otherwise in another document's second segment, Alice is unlike what that document
  // heard of her before, but like her profile: she is the one voice, under her name.
  const auto planning = ingest(s, "Planning", "1.wav", heard({{"SPEAKER_00", {0.85f, 0.527f, 0, 0}}}));
  const auto again =
      ingest(s, "Planning", "2.wav", heard({{"SPEAKER_00", {0.85f, -0.527f, 0, 0}}, {"SPEAKER_01", kC}}));
  EXPECT_EQ(speakers_of(s, planning), (std::vector<std::string>{"Alice"}));
  EXPECT_EQ(speakers_of(s, again), (std::vector<std::string>{"Alice", "SPEAKER_02"}));
  // The search index heard of the new names.
  json hits = qvt::json_ok(s.port(), "GET", "/api/search?q=words&speaker=Bob")["results"];
  std::set<int> found;
  for (const auto& h : hits) found.insert(h["segment_index"].get<int>());
  EXPECT_EQ(found, (std::set<int>{1, 2})) << hits.dump();
}

TEST(EditorialCast, AnEditorsNameCarriesToTheVoiceInEverySegmentNotReviewed) {
  InProcessServer s;
  const auto reviewed = ingest(s, "Council", "1.wav", heard({{"SPEAKER_00", kA}, {"SPEAKER_01", kB}}));
  const auto mine = ingest(s, "Council", "2.wav", heard({{"SPEAKER_00", kB}, {"SPEAKER_01", kA}}));
  const auto theirs =
      ingest(s, "Council", "3.wav", heard({{"SPEAKER_00", kB}, {"SPEAKER_00", kB}, {"SPEAKER_01", kC}}));
  review(s, reviewed, "Ann");
  claim(s, mine, "Ann");
  claim(s, theirs, "Cy");
  // Cy has put one of B's rows down to A by hand: that row is A's now, and stays so.
  auto seg = s.app().editorial().repo().segment(theirs);
  json rows = json::parse(seg->transcript);
  rows[0]["speaker"] = "SPEAKER_00";
  ASSERT_EQ(post(s, "/api/editorial/segments/" + theirs + "/save-edit", json{{"editor_name", "Cy"}, {"segments", rows}})
                .status,
            200);
  // Ann has added a row for someone the recording did not catch on its own.
  rows = json::parse(s.app().editorial().repo().segment(mine)->transcript);
  rows.push_back({{"start", 20}, {"end", 21}, {"speaker", "Chair"}, {"text", "order"}});
  ASSERT_EQ(post(s, "/api/editorial/segments/" + mine + "/save-edit", json{{"editor_name", "Ann"}, {"segments", rows}})
                .status,
            200);
  const std::string path = "/api/editorial/segments/" + mine + "/rename-speaker";

  qvt::expect_refusals(
      s, {
             {"no name", "POST", path, R"({"editor_name": "Ann", "speaker": "SPEAKER_01"})", 400, "name"},
             {"blank name", "POST", path, rename("Ann", "SPEAKER_01", "  ").dump(), 400, "empty"},
             {"long name", "POST", path, rename("Ann", "SPEAKER_01", std::string(101, 'x')).dump(), 400, "100"},
             {"no speaker", "POST", path, R"({"editor_name": "Ann", "name": "Bob"})", 400, "speaker"},
             {"enroll not a flag", "POST", path,
              R"({"editor_name": "Ann", "speaker": "SPEAKER_01", "name": "Bob", "enroll": 1})", 400, "enroll"},
             {"another editor", "POST", path, rename("Cy", "SPEAKER_01", "Bob").dump(), 403, "Ann"},
             {"unclaimed", "POST", "/api/editorial/segments/" + reviewed + "/rename-speaker",
              rename("Cy", "SPEAKER_01", "Bob").dump(), 403, "Ann"},
             {"unknown segment", "POST", "/api/editorial/segments/nope/rename-speaker",
              rename("Ann", "SPEAKER_01", "Bob").dump(), 404, "Segment"},
             {"learning a voice never heard", "POST", path, rename("Ann", "Chair", "Bob", true).dump(), 409, "Chair"},
         });
  // Refused whole: not even the rows of the voice never heard were renamed.
  EXPECT_EQ(speakers_of(s, mine), (std::vector<std::string>{"SPEAKER_01", "SPEAKER_00", "Chair"}));

  json answer = qvt::json_ok(s.port(), "POST", path, rename("Ann", "SPEAKER_01", " Bob ", true));
  EXPECT_EQ(answer["name"], "Bob");
  EXPECT_EQ(answer["rows"], 2);
  EXPECT_EQ(answer["segments"], (json{mine, theirs}));
  EXPECT_EQ(answer["voices"], (json{"SPEAKER_01"}));
  EXPECT_EQ(answer["profile"]["name"], "Bob");
  EXPECT_EQ(speakers_of(s, mine), (std::vector<std::string>{"Bob", "SPEAKER_00", "Chair"}));
  EXPECT_EQ(speakers_of(s, theirs), (std::vector<std::string>{"SPEAKER_00", "Bob", "SPEAKER_02"}));
  EXPECT_EQ(speakers_of(s, reviewed), (std::vector<std::string>{"SPEAKER_00", "SPEAKER_01"}));

  // The voice keeps its name in the document's later segments, and the server knows it now.
  const auto later = ingest(s, "Council", "4.wav", heard({{"SPEAKER_00", kC}, {"SPEAKER_01", kB}}));
  EXPECT_EQ(speakers_of(s, later), (std::vector<std::string>{"SPEAKER_02", "Bob"}));
  const auto elsewhere = ingest(s, "Planning", "1.wav", heard({{"SPEAKER_00", kB}}));
  EXPECT_EQ(speakers_of(s, elsewhere), (std::vector<std::string>{"Bob"}));
  json profiles = qvt::json_ok(s.port(), "GET", "/api/speakers/profiles");
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(profiles[0]["name"], "Bob");
  EXPECT_EQ(profiles[0]["sample_count"], 1);

  // Named back to its label, the voice has no name of its own again.
  answer = qvt::json_ok(s.port(), "POST", path, rename("Ann", "Bob", "SPEAKER_01"));
  EXPECT_EQ(speakers_of(s, mine), (std::vector<std::string>{"SPEAKER_01", "SPEAKER_00", "Chair"}));
  EXPECT_EQ(speakers_of(s, later), (std::vector<std::string>{"SPEAKER_02", "SPEAKER_01"}));

  // Once the document is merged, its names are settled.
  review(s, later, "Ann");
  for (const auto& [id, editor] : {std::pair{mine, "Ann"}, std::pair{theirs, "Cy"}}) {
    auto rows_now = json::parse(s.app().editorial().repo().segment(id)->transcript);
    ASSERT_EQ(post(s, "/api/editorial/segments/" + id + "/submit-review",
                   json{{"editor_name", editor}, {"segments", rows_now}})
                  .status,
              200);
  }
  const std::string doc = s.app().editorial().repo().segment(mine)->document_id;
  ASSERT_EQ(post(s, "/api/editorial/documents/" + doc + "/merge").status, 200);
  Response merged = post(s, path, rename("Ann", "SPEAKER_01", "Bob"));
  EXPECT_EQ(merged.status, 409) << merged.body;
}

}  // namespace
