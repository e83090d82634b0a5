// /api/speakers/profiles: enrolment, matching, rename, feedback, delete.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures.hh"

namespace {

using qvt::InProcessServer;
using qvt::json;
using qvt::Response;

// Follows one profile through its whole life, and each step builds on the state the earlier ones
// left: job a enrols it, job b adds a sample, job c is used to contradict it. Reordering steps
// changes the sample counts and names expected further down. ASSERT guards the steps whose failure
// would make the rest meaningless.
TEST(Speakers, EnrolMatchRenameFeedbackDelete) {
  InProcessServer s;
  // The fake pipeline gives SPEAKER_00 the embedding (1, 0) from the input text, while SPEAKER_01
  // keeps (0, 1). The two voices are at right angles, so one cannot be taken for the other.
  std::string a = qvt::submit(s, "VOICE:1,0");
  ASSERT_TRUE(qvt::wait_status(s, a, "complete"));
  EXPECT_EQ(qvt::request(s.port(), "GET", "/api/speakers/profiles").body, "[]");

  // The padded name checks trimming: "  Ana  " has to come back as "Ana".
  Response en = qvt::post_json(s, "/api/speakers/profiles/enroll",
                               {{"job_id", a}, {"speaker_label", "SPEAKER_00"}, {"name", "  Ana  "}});
  ASSERT_EQ(en.status, 200) << en.body;
  json list = qvt::request(s.port(), "GET", "/api/speakers/profiles").js();
  ASSERT_EQ(list.size(), 1u);
  json p = list[0];
  EXPECT_EQ(p["name"], "Ana");
  EXPECT_EQ(p["sample_count"], 1);
  EXPECT_EQ(p["sub_centroid_count"], 1);
  EXPECT_TRUE(p["threshold_override"].is_null());
  EXPECT_TRUE(p["updated_at"].is_string());
  // The id is a JSON number in the list but is needed as text for the URLs below.
  std::string pid = std::to_string(p["id"].get<int64_t>());
  // Job a finished before the profile existed, so this match can only come from the enrolment
  // updating a stored result.
  EXPECT_EQ(qvt::result_of(s, a)["speaker_matches"], json({{"SPEAKER_00", "Ana"}}));

  // A later job with a close voice is recognised on its own; the other voice is not.
  std::string b = qvt::submit(s, "VOICE:0.99,0.05");
  // SPEAKER_00 is now (0.99, 0.05), almost the same direction as the enrolled (1, 0). Comparing
  // the whole map in the next check also proves that SPEAKER_01 got no entry.
  ASSERT_TRUE(qvt::wait_status(s, b, "complete"));
  EXPECT_EQ(qvt::result_of(s, b)["speaker_matches"], json({{"SPEAKER_00", "Ana"}}));

  // Enrolling under the same name adds a sample to that profile.
  ASSERT_EQ(qvt::post_json(s, "/api/speakers/profiles/enroll",
                           {{"job_id", b}, {"speaker_label", "SPEAKER_00"}, {"name", "Ana"}})
                .status,
            200);
  // Still one profile after two enrolments: the name decides which profile a sample joins.
  list = qvt::request(s.port(), "GET", "/api/speakers/profiles").js();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["sample_count"], 2);

  // Rename: the query value arrives percent-encoded and is stored as given.
  Response ren = qvt::request(s.port(), "PUT", "/api/speakers/profiles/" + pid + "?name=%22Ana%22%20%26%20B%2BC");
  // %22Ana%22%20%26%20B%2BC decodes to "Ana" & B+C, quotes included. The plus is sent as %2B so
  // that it can't be read as an encoded space.
  ASSERT_EQ(ren.status, 200) << ren.body;
  EXPECT_EQ(qvt::request(s.port(), "GET", "/api/speakers/profiles").js()[0]["name"], "\"Ana\" & B+C");
  // The finished job shows the new name as well, so a rename has to reach results that were
  // matched earlier.
  EXPECT_EQ(qvt::result_of(s, a)["speaker_matches"]["SPEAKER_00"], "\"Ana\" & B+C");

  // Non-ASCII names count characters, not bytes: 100 two-byte letters are allowed.
  std::string hundred;
  // Each pass appends one letter of two UTF-8 bytes, giving 100 characters in 200 bytes. A limit
  // counted in bytes would refuse this name.
  for (int i = 0; i < 100; ++i) hundred += "\xc3\xab";
  // FALSE makes GLib escape the non-ASCII bytes too, so each letter becomes %C3%AB. The returned
  // string is allocated and has to be released with g_free.
  char* enc = g_uri_escape_string(hundred.c_str(), nullptr, FALSE);
  ASSERT_EQ(qvt::request(s.port(), "PUT", "/api/speakers/profiles/" + pid + "?name=" + enc).status, 200);
  g_free(enc);
  EXPECT_EQ(qvt::request(s.port(), "GET", "/api/speakers/profiles").js()[0]["name"], hundred);
  // Puts the earlier name back, because the matches checked below expect it.
  ASSERT_EQ(qvt::request(s.port(), "PUT", "/api/speakers/profiles/" + pid + "?name=%22Ana%22%20%26%20B%2BC").status,
            200);

  // Identify re-runs the matching for a job on demand.
  std::string c = qvt::submit(s, "VOICE:0.98,0.08");
  // (0.98, 0.08) is again close to the enrolled voice, so the job starts out matched and the
  // feedback below has a match to take away.
  ASSERT_TRUE(qvt::wait_status(s, c, "complete"));
  Response id = qvt::request(s.port(), "POST", "/api/speakers/profiles/identify?job_id=" + c);
  ASSERT_EQ(id.status, 200) << id.body;
  EXPECT_EQ(id.js()["speaker_matches"], json({{"SPEAKER_00", "\"Ana\" & B+C"}}));

  // Feedback "wrong": that voice is kept as a counter-example and the threshold rises.
  Response fb = qvt::post_json(
      s, "/api/speakers/profiles/" + pid + "/feedback",
      {{"job_id", c}, {"speaker_label", "SPEAKER_00"}, {"profile_id", std::stoll(pid)}, {"correct", false}});
  ASSERT_EQ(fb.status, 200) << fb.body;
  // The override was null after enrolment. Should it still be null here, get<double>() throws and
  // the test fails.
  json after = qvt::request(s.port(), "GET", "/api/speakers/profiles").js()[0];
  EXPECT_GT(after["threshold_override"].get<double>(), 0.85);
  // Still 2: a rejected voice must not count as a sample.
  EXPECT_EQ(after["sample_count"], 2);
  // The match disappears from the stored result at once, and the identify call after it shows that
  // a fresh matching run doesn't bring it back.
  EXPECT_EQ(qvt::result_of(s, c)["speaker_matches"], json::object());
  EXPECT_EQ(qvt::request(s.port(), "POST", "/api/speakers/profiles/identify?job_id=" + c).js()["speaker_matches"],
            json::object());
  // Feedback "right" teaches the profile the voice.
  ASSERT_EQ(qvt::post_json(s, "/api/speakers/profiles/" + pid + "/feedback",
                           {{"job_id", a}, {"speaker_label", "SPEAKER_01"}, {"profile_id", pid}, {"correct", true}})
                .status,
            200);
  // The feedback just sent named SPEAKER_01 of job a, whose voice is (0, 1), and passed profile_id
  // as text where the earlier call passed a number. Both forms have to be accepted.
  after = qvt::request(s.port(), "GET", "/api/speakers/profiles").js()[0];
  // Two enrolments plus this confirmed voice make 3 samples.
  EXPECT_EQ(after["sample_count"], 3);
  // (0, 1) is far from the samples near (1, 0), so it is expected to form a second sub-centroid
  // instead of being averaged into the first.
  EXPECT_EQ(after["sub_centroid_count"], 2);
  // The map is compared whole: SPEAKER_01 now carries the name and SPEAKER_00 of the same job no
  // longer does.
  EXPECT_EQ(qvt::result_of(s, a)["speaker_matches"], json({{"SPEAKER_01", "\"Ana\" & B+C"}}));

  // Delete: gone from the list and from every result.
  EXPECT_EQ(qvt::request(s.port(), "DELETE", "/api/speakers/profiles/" + pid).status, 200);
  EXPECT_EQ(qvt::request(s.port(), "GET", "/api/speakers/profiles").body, "[]");
  EXPECT_EQ(qvt::result_of(s, a)["speaker_matches"], json::object());
}

// Runs a table of refused requests against one server that holds a finished job, an unfinished one
// and a single profile. These three must exist before the table is built, since its rows embed
// their ids.
TEST(Speakers, BadInput) {
  InProcessServer s;
  std::string done = qvt::submit(s, "VOICE:1,0");
  ASSERT_TRUE(qvt::wait_status(s, done, "complete"));
  // Has to stay unfinished while the table runs, because the rows expecting 409 "not complete"
  // depend on it.
  std::string waiting = qvt::submit_gated(s);
  ASSERT_EQ(qvt::post_json(s, "/api/speakers/profiles/enroll",
                           {{"job_id", done}, {"speaker_label", "SPEAKER_00"}, {"name", "Bo"}})
                .status,
            200);
  // Only one profile exists at this point, so element 0 is the one just enrolled.
  std::string pid =
      std::to_string(qvt::request(s.port(), "GET", "/api/speakers/profiles").js()[0]["id"].get<int64_t>());
  const std::string enroll = "/api/speakers/profiles/enroll";
  // A row holds a label, method, path, body, expected status and a piece of the expected message.
  // Lengths sit just past the limit where that matters: 101 characters against 100. The NUL case
  // builds its string with an explicit length of 3, as a plain literal would end at the NUL. The
  // oversized body is 2 << 20 = 2,097,152 spaces, and its 413 shows that size is judged before the
  // JSON is.
  const std::vector<qvt::Refusal> cases = {
      {"malformed JSON", "POST", enroll, "{\"job_id\": ", 400, "Malformed JSON"},
      {"no body", "POST", enroll, "", 400, "JSON body"},
      {"not an object", "POST", enroll, "[1,2]", 400, "JSON object"},
      {"missing name", "POST", enroll, json{{"job_id", done}, {"speaker_label", "SPEAKER_00"}}.dump(), 400, "required"},
      {"name of spaces", "POST", enroll,
       json{{"job_id", done}, {"speaker_label", "SPEAKER_00"}, {"name", "   "}}.dump(), 400, "empty"},
      {"name too long", "POST", enroll,
       json{{"job_id", done}, {"speaker_label", "SPEAKER_00"}, {"name", std::string(101, 'n')}}.dump(), 400,
       "100 characters"},
      {"unknown job", "POST", enroll, json{{"job_id", "nope"}, {"speaker_label", "SPEAKER_00"}, {"name", "X"}}.dump(),
       404, "Job not found"},
      {"unfinished job", "POST", enroll,
       json{{"job_id", waiting}, {"speaker_label", "SPEAKER_00"}, {"name", "X"}}.dump(), 409, "not complete"},
      {"unknown speaker", "POST", enroll, json{{"job_id", done}, {"speaker_label", "SPEAKER_09"}, {"name", "X"}}.dump(),
       404, "SPEAKER_09"},
      {"rename unknown", "PUT", "/api/speakers/profiles/999?name=X", "", 404, "Profile not found"},
      {"rename non-numeric id", "PUT", "/api/speakers/profiles/abc?name=X", "", 404, "Profile not found"},
      {"rename without name", "PUT", "/api/speakers/profiles/" + pid, "", 400, "name"},
      {"rename to blank", "PUT", "/api/speakers/profiles/" + pid + "?name=%20%20", "", 400, "empty"},
      {"rename to 10,000 characters", "PUT", "/api/speakers/profiles/" + pid + "?name=" + std::string(10000, 'n'), "",
       400, "100 characters"},
      {"rename to bytes that are not UTF-8", "PUT", "/api/speakers/profiles/" + pid + "?name=A%FF", "", 400, "UTF-8"},
      {"rename to a name with an encoded NUL", "PUT", "/api/speakers/profiles/" + pid + "?name=Bo%00dy", "", 400,
       "NUL"},
      {"rename to a name with a line break", "PUT", "/api/speakers/profiles/" + pid + "?name=Bo%0Ady", "", 400,
       "Name must not contain control characters"},
      {"name with a NUL", "POST", enroll,
       json{{"job_id", done}, {"speaker_label", "SPEAKER_00"}, {"name", std::string("A\0B", 3)}}.dump(), 400, "NUL"},
      {"job_id of the wrong type", "POST", enroll,
       json{{"job_id", 7}, {"speaker_label", "SPEAKER_00"}, {"name", "X"}}.dump(), 400, "required"},
      {"feedback with malformed JSON", "POST", "/api/speakers/profiles/" + pid + "/feedback", "{\"job_id\"", 400,
       "Malformed JSON"},
      {"feedback with correct as text", "POST", "/api/speakers/profiles/" + pid + "/feedback",
       json{{"job_id", done}, {"speaker_label", "SPEAKER_00"}, {"correct", "true"}}.dump(), 400, "correct"},
      {"delete unknown", "DELETE", "/api/speakers/profiles/999", "", 404, "Profile not found"},
      {"identify without job", "POST", "/api/speakers/profiles/identify", "", 400, "job_id"},
      {"identify unknown job", "POST", "/api/speakers/profiles/identify?job_id=nope", "", 404, "Job not found"},
      {"identify unfinished job", "POST", "/api/speakers/profiles/identify?job_id=" + waiting, "", 409, "not complete"},
      {"feedback unknown profile", "POST", "/api/speakers/profiles/999/feedback",
       json{{"job_id", done}, {"speaker_label", "SPEAKER_00"}, {"correct", true}}.dump(), 404, "Profile not found"},
      {"feedback without correct", "POST", "/api/speakers/profiles/" + pid + "/feedback",
       json{{"job_id", done}, {"speaker_label", "SPEAKER_00"}}.dump(), 400, "correct"},
      {"feedback with another profile id", "POST", "/api/speakers/profiles/" + pid + "/feedback",
       json{{"job_id", done}, {"speaker_label", "SPEAKER_00"}, {"profile_id", 12345}, {"correct", true}}.dump(), 400,
       "differs"},
      {"body too large", "POST", enroll, std::string(2 << 20, ' '), 413, "too large"},
      {"wrong method on list", "POST", "/api/speakers/profiles", "{}", 405, "Method Not Allowed"},
      {"wrong method on enroll", "GET", enroll, "", 405, "Method Not Allowed"},
  };
  qvt::expect_refusals(s, cases);

  // Renaming onto another profile's name is refused rather than silently merging.
  ASSERT_EQ(qvt::post_json(s, enroll, {{"job_id", done}, {"speaker_label", "SPEAKER_01"}, {"name", "Cy"}}).status, 200);
  // The enrolment above created a second profile, "Cy". The 409 and the count of 2 together show
  // that neither profile was absorbed by the other.
  EXPECT_EQ(qvt::request(s.port(), "PUT", "/api/speakers/profiles/" + pid + "?name=Cy").status, 409);
  EXPECT_EQ(qvt::request(s.port(), "GET", "/api/speakers/profiles").js().size(), 2u);
}

}  // namespace

namespace {

// Runs two servers one after the other on the same data directory, so what the second one reports
// can only have come from disk.
TEST(SpeakerConfig, StoresLabelsAcrossARestartAndRefusesBadOnesWhole) {
  std::string dir = qvt::make_temp_dir();
  {
    // Passing a directory leaves its ownership with the test: the server object deletes only a
    // directory it made itself. The inner scope ends this server before the next one opens the
    // same data.
    InProcessServer s({}, dir);
    EXPECT_EQ(qvt::request(s.port(), "GET", "/api/speakers/config").js(), json({{"labels", json::object()}}));
    json labels = {{"SPEAKER_00", "Chair"}, {"SPEAKER_01", "Clerk Ana"}};
    // Sent without a Content-Type header, and still expected to succeed.
    Response put = qvt::request(s.port(), "PUT", "/api/speakers/config", {}, json({{"labels", labels}}).dump());
    ASSERT_EQ(put.status, 200) << put.body;
    EXPECT_EQ(put.js()["labels"], labels);
    qvt::expect_refusals(
        s, {
               {"no labels", "PUT", "/api/speakers/config", "{}", 400, "labels is required"},
               {"labels not an object", "PUT", "/api/speakers/config", R"({"labels":["a"]})", 400,
                "labels must be an object"},
               {"a name that is no text", "PUT", "/api/speakers/config", R"({"labels":{"SPEAKER_00":1}})", 400,
                "SPEAKER_00"},
               {"an empty name", "PUT", "/api/speakers/config", R"({"labels":{"SPEAKER_00":""}})", 400, "1 to 100"},
               {"an empty label", "PUT", "/api/speakers/config", R"({"labels":{"":"x"}})", 400, "speaker label"},
               {"a name too long", "PUT", "/api/speakers/config",
                R"({"labels":{"S":")" + std::string(101, 'x') + R"("}})", 400, "100 characters or less"},
               {"a control character in a name", "PUT", "/api/speakers/config", R"({"labels":{"S":"Chair\u0000"}})",
                400, "must not contain NUL characters"},
           });
  }
  {
    InProcessServer again({}, dir);
    // Finding the original label also shows that the refused updates in between replaced nothing.
    EXPECT_EQ(qvt::request(again.port(), "GET", "/api/speakers/config").js()["labels"]["SPEAKER_01"], "Clerk Ana");
  }
  // Runs after both servers are gone, so nothing is still using the directory.
  std::filesystem::remove_all(dir);
}

}  // namespace
