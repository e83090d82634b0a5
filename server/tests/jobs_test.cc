// /api/jobs: upload, run, results and downloads, delete, restart.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "fixtures.hh"

namespace {

using qvt::InProcessServer;
using qvt::json;
using qvt::Response;
namespace fs = std::filesystem;

TEST(Jobs, UploadRunAndResult) {
  InProcessServer s;
  // The gate keeps the job in mid-run, so the state "processing" can be checked below without
  // racing against its end.
  std::string id = qvt::submit_gated(s,
                                     {{"model", "en-us"},
                                      {"language", "en"},
                                      {"num_speakers", "2"},
                                      {"diarize", "true"},
                                      {"output_formats", "[\"srt\",\"json\",\"docx\"]"},
                                      {"output_name_template", "{original}_{seq:03d}"}},
                                     "GATE audio bytes");
  ASSERT_FALSE(id.empty());
  json job = qvt::get_job(s, id);
  EXPECT_EQ(job["original_filename"], "talk.wav");
  // "GATE audio bytes" is 16 characters long, and the stored size counts the file's content alone,
  // without the multipart framing around it.
  EXPECT_EQ(job["file_size"], 16);
  // The form sent the text "2"; the record gives it back as a number.
  EXPECT_EQ(job["num_speakers"], 2);
  EXPECT_EQ(job["output_formats"], json::parse("[\"srt\",\"json\",\"docx\"]"));
  job = qvt::get_job(s, id);
  EXPECT_EQ(job["status"], "processing");
  EXPECT_GT(job["progress"].get<double>(), 0);
  EXPECT_LT(job["progress"].get<double>(), 1);
  EXPECT_EQ(job["progress_message"], "Transcribing");
  // While the job runs there is no result yet and the answer is 404. A failed job answers 409
  // instead, as FailureCarriesTheReason checks.
  EXPECT_EQ(qvt::request(s.port(), "GET", "/api/jobs/" + id + "/result").status, 404);

  s.pipeline().release();
  ASSERT_TRUE(qvt::wait_status(s, id, "complete"));
  // The earlier copy is a snapshot taken while the job ran, so the record has to be fetched again.
  job = qvt::get_job(s, id);
  EXPECT_EQ(job["progress"], 1.0);
  EXPECT_TRUE(job.contains("completed_at"));

  Response rr = qvt::request(s.port(), "GET", "/api/jobs/" + id + "/result");
  ASSERT_EQ(rr.status, 200);
  // Member order of output_files is the order the formats were asked for.
  EXPECT_LT(rr.body.find("\"srt\""), rr.body.find("\"json\":"));
  // The order is checked in the raw text because a parsed object need not keep the order of its
  // members. The colon in the search makes it match a member's name and not a value.
  EXPECT_LT(rr.body.find("\"json\":"), rr.body.find("\"docx\""));
  json res = rr.js();
  EXPECT_EQ(res["duration"], 4.5);
  ASSERT_EQ(res["segments"].size(), 2u);
  EXPECT_EQ(res["segments"][1]["speaker"], "SPEAKER_01");
  EXPECT_EQ(res["segments"][1]["text"], "good morning");
  EXPECT_EQ(res["speakers"], json::parse("[\"SPEAKER_00\",\"SPEAKER_01\"]"));
  // With no matches the member is still there as an empty object, so a client can read it without
  // testing for null.
  EXPECT_EQ(res["speaker_matches"], json::object());

  const std::map<std::string, std::string> types = {
      {"srt", "application/x-subrip"},
      {"json", "application/json"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"}};
  // Goes through the names the result itself gives, so the test does not depend on how the name
  // template is expanded.
  for (const auto& [fmt, name] : res["output_files"].items()) {
    Response d = qvt::request(s.port(), "GET", "/api/jobs/" + id + "/download/" + name.get<std::string>());
    ASSERT_EQ(d.status, 200) << name;
    // The fake pipeline writes "output " and the format into each file, so the body proves that
    // every name leads to its own file and not to a sibling.
    EXPECT_EQ(d.body, "output " + fmt);
    // rfind with position 0 is a prefix test, which leaves room for parameters such as a charset
    // after the media type.
    EXPECT_EQ(d.header("content-type").rfind(types.at(fmt), 0), 0u) << d.header("content-type");
    EXPECT_NE(d.header("content-disposition").find("attachment; filename=\"" + name.get<std::string>() + "\""),
              std::string::npos);
  }
}

TEST(Jobs, ModelAndLanguageAreWhatRuns) {
  InProcessServer s;
  // A language written any usual way finds the model for it; nothing asked runs the default.
  std::string by_language = qvt::submit(s, "audio", {{"language", "EN-gb"}});
  std::string plain = qvt::submit(s, "audio");
  for (const auto& id : {by_language, plain}) {
    ASSERT_TRUE(qvt::wait_status(s, id, "complete"));
    // The record must name the model that ran, even though neither upload named one: the first
    // gave just a language, the second nothing.
    EXPECT_EQ(qvt::get_job(s, id)["model"], "en-us");
  }
}

TEST(Jobs, AStoredOutputNameWithHashQuestionMarkAndPercentIsDownloadable) {
  InProcessServer s;
  std::string id = qvt::submit(s, "audio", {{"output_formats", "[\"json\"]"}});
  ASSERT_TRUE(qvt::wait_status(s, id, "complete"));
  // As a server from before output names were made safe stored it.
  const std::string old_name = "#1 (final)?50%.json";
  std::string out = s.data_dir() + "/jobs/" + id + "/out/";
  // The file on disk and the name in the stored result have to change together. With only one of
  // them renamed, the download would point at a file that is not there.
  fs::rename(out + qvt::result_of(s, id)["output_files"]["json"].get<std::string>(), out + old_name);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((s.data_dir() + "/quorvane.db").c_str(), &db), SQLITE_OK);
  // The running server uses the same database, so a lock it holds is waited out for up to 5
  // seconds instead of failing the update at once.
  sqlite3_busy_timeout(db, 5000);
  // json_set replaces this one member and leaves the rest of the result alone. Joining the strings
  // works because the name and the id contain no single quote.
  std::string sql =
      "UPDATE jobs SET result = json_set(result, '$.output_files.json', '" + old_name + "') WHERE id = '" + id + "'";
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  // Confirms that the running server sees the edited row; otherwise the download below would be
  // tested against the old name.
  ASSERT_EQ(qvt::result_of(s, id)["output_files"]["json"], old_name);
  // The name is sent escaped: # as %23, space as %20, ? as %3F and % as %25. Left bare, the # or
  // the ? would end the path, and the server would look for a shorter name.
  Response d = qvt::request(s.port(), "GET", "/api/jobs/" + id + "/download/%231%20(final)%3F50%25.json");
  EXPECT_EQ(d.status, 200);
  EXPECT_EQ(d.body, "output json");
}

TEST(Jobs, ListIsOneRenderingPerChangeWithAnEntityTag) {
  InProcessServer s;
  std::string first = qvt::submit(s, "audio");
  ASSERT_TRUE(qvt::wait_status(s, first, "complete"));
  Response a = qvt::request(s.port(), "GET", "/api/jobs");
  std::string tag = a.header("etag");
  ASSERT_FALSE(tag.empty());
  EXPECT_EQ(a.header("cache-control"), "no-cache");
  EXPECT_EQ(qvt::request(s.port(), "GET", "/api/jobs").body, a.body);

  // Four headers that must all match: the tag alone, the tag second in a list, the tag marked weak
  // (If-None-Match compares without regard to W/) and the wildcard. The explicit std::string gives
  // the braced list a single element type, which the loop needs.
  for (const std::string& asked : {tag, "\"older\", " + tag, "W/" + tag, std::string("*")}) {
    Response same = qvt::request(s.port(), "GET", "/api/jobs", {{"If-None-Match", asked}});
    EXPECT_EQ(same.status, 304) << asked;
    // A 304 carries no body; the client goes on using the copy it has under the repeated tag.
    EXPECT_EQ(same.body, "") << asked;
    EXPECT_EQ(same.header("etag"), tag);
  }
  EXPECT_EQ(qvt::request(s.port(), "GET", "/api/jobs", {{"If-None-Match", "\"older\""}}).status, 200);

  // Every change of a job is a new rendering: a new upload, its progress, a delete.
  std::string second = qvt::submit_gated(s);
  // Sent with the tag from before the upload, so a 200 shows that the new job alone made the old
  // rendering stale.
  Response b = qvt::request(s.port(), "GET", "/api/jobs", {{"If-None-Match", tag}});
  ASSERT_EQ(b.status, 200);
  EXPECT_NE(b.header("etag"), tag);
  ASSERT_EQ(b.js().size(), 2u);
  // The newest job comes first, so index 0 is the gated second upload.
  EXPECT_EQ(b.js()[0]["status"], "processing");
  s.pipeline().release();
  ASSERT_TRUE(qvt::wait_status(s, second, "complete"));
  // The tag now held dates from while the job was processing. No job was added or removed since,
  // so the 200 is owed to progress and completion.
  Response c = qvt::request(s.port(), "GET", "/api/jobs", {{"If-None-Match", b.header("etag")}});
  ASSERT_EQ(c.status, 200);
  EXPECT_EQ(c.js()[0]["status"], "complete");
  ASSERT_EQ(qvt::request(s.port(), "DELETE", "/api/jobs/" + first).status, 200);
  Response d = qvt::request(s.port(), "GET", "/api/jobs", {{"If-None-Match", c.header("etag")}});
  ASSERT_EQ(d.status, 200);
  EXPECT_EQ(d.js().size(), 1u);
}

TEST(Jobs, ListNewestFirstAndDelete) {
  InProcessServer s;
  // The declarations are evaluated from left to right, so "first" is uploaded before "second". The
  // two follow closely, and the list must still put b ahead of a.
  std::string a = qvt::submit(s, "first"), b = qvt::submit(s, "second");
  ASSERT_TRUE(qvt::wait_status(s, a, "complete"));
  ASSERT_TRUE(qvt::wait_status(s, b, "complete"));
  json list = qvt::request(s.port(), "GET", "/api/jobs").js();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], b);
  EXPECT_EQ(list[1]["id"], a);

  std::string dir = s.data_dir() + "/jobs/" + a;
  ASSERT_TRUE(fs::exists(dir));
  EXPECT_EQ(qvt::request(s.port(), "DELETE", "/api/jobs/" + a).status, 200);
  // For a finished job the folder is gone by the time DELETE answers, so nothing is polled here,
  // unlike in the test that deletes a running job.
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_EQ(qvt::request(s.port(), "GET", "/api/jobs/" + a).status, 404);
  // Deleting twice is reported as an unknown job and not as a second success.
  EXPECT_EQ(qvt::request(s.port(), "DELETE", "/api/jobs/" + a).status, 404);
  EXPECT_EQ(qvt::request(s.port(), "GET", "/api/jobs").js().size(), 1u);
}

TEST(Jobs, OddFileNamesSurviveTheList) {
  InProcessServer s;
  std::string boundary = "b0undary";
  // The part is written by hand to control the bytes of the file name. On the wire each backslash
  // of the folder is doubled and the inner quotes are escaped, as in a quoted string; \xc3\xab is
  // the UTF-8 form of one letter, while \xff and \xfe never occur in valid UTF-8.
  std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                     std::string("C:\\\\rec\\\\Zo\xc3\xab \\\"quoted\\\"\ttab \x01 \xff\xfe.wav") +
                     "\"\r\n\r\nabc\r\n--" + boundary + "--\r\n";
  Response r = qvt::request(s.port(), "POST", "/api/jobs",
                            {{"Content-Type", "multipart/form-data; boundary=" + boundary}}, body);
  ASSERT_EQ(r.status, 200) << r.body;
  json list = json::parse(qvt::request(s.port(), "GET", "/api/jobs").body);  // throws if not valid JSON
  ASSERT_EQ(list.size(), 1u);
  std::string name = list[0]["original_filename"];
  // The client-side folder is dropped; quotes, control characters and non-ASCII come back
  // intact, bytes that are not UTF-8 are replaced.
  EXPECT_EQ(name.rfind("Zo\xc3\xab \"quoted\"\ttab \x01 ", 0), 0u) << name;
  // The prefix check above stops before the two invalid bytes, so this one covers the whole name
  // without fixing what they are replaced with.
  EXPECT_TRUE(g_utf8_validate(name.c_str(), -1, nullptr));
  EXPECT_EQ(list[0]["id"], r.js()["id"]);
}

// Two bodies streaming in at the same time, their chunks interleaved on the server's loop.
TEST(Jobs, TwoUploadsAtOnceStayApart) {
  InProcessServer s;
  // 3 MiB and 2 MiB with different fill letters: the bodies are large enough to arrive in many
  // reads, and a chunk written to the wrong file changes the content.
  std::string one(3 << 20, 'a'), two(2 << 20, 'b');
  // Puts a digit at every 4096th byte. As 4096 leaves 1 when divided by 7, the digits run 0, 1, 2
  // up to 6 and start again, so blocks that were lost or swapped show up even among equal letters.
  for (size_t i = 0; i < one.size(); i += 4096) one[i] = static_cast<char>('0' + i % 7);
  auto first = std::async(std::launch::async, [&] { return qvt::post_form(s.port(), {{"file", one, "one.wav"}}); });
  auto second = std::async(std::launch::async, [&] { return qvt::post_form(s.port(), {{"file", two, "two.wav"}}); });
  Response r1 = first.get(), r2 = second.get();
  ASSERT_EQ(r1.status, 200) << r1.body;
  ASSERT_EQ(r2.status, 200) << r2.body;
  std::string id1 = r1.js()["id"], id2 = r2.js()["id"];
  EXPECT_NE(id1, id2);
  EXPECT_EQ(r1.js()["file_size"], one.size());
  EXPECT_EQ(r2.js()["original_filename"], "two.wav");
  // Reads the stored upload in binary mode, so that the comparison is made byte for byte.
  auto stored = [&](const std::string& id) {
    std::ifstream in(s.data_dir() + "/jobs/" + id + "/input.wav", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  // EXPECT_TRUE on the comparison keeps a failure from printing megabytes of content, as EXPECT_EQ
  // would.
  EXPECT_TRUE(stored(id1) == one);
  EXPECT_TRUE(stored(id2) == two);
  EXPECT_TRUE(qvt::wait_status(s, id1, "complete"));
  EXPECT_TRUE(qvt::wait_status(s, id2, "complete"));
  EXPECT_TRUE(fs::is_empty(s.data_dir() + "/tmp"));
}

TEST(Jobs, DeletingARunningJobCancelsItAndRemovesItsFiles) {
  InProcessServer s;
  std::string id = qvt::submit_gated(s);
  auto ws = std::async(std::launch::async, [&] { return qvt::ws_collect(s.port(), "/api/jobs/" + id + "/progress"); });
  // The subscriber must be in before the delete, as it is the one that has to be told how the job
  // ended.
  ASSERT_TRUE(qvt::wait_until([&] { return qvt::subscribers(s, id) == 1; }));
  EXPECT_EQ(qvt::request(s.port(), "DELETE", "/api/jobs/" + id).status, 200);
  // release() is never called in this test, so the count can return to 0 only if the cancellation
  // itself gets the run out of the gate.
  EXPECT_TRUE(qvt::wait_until([&] { return s.pipeline().gated.load() == 0; }));
  // Polled because the folder of a running job may outlast the answer to DELETE.
  EXPECT_TRUE(qvt::wait_until([&] { return !fs::exists(s.data_dir() + "/jobs/" + id); }));
  EXPECT_EQ(qvt::request(s.port(), "GET", "/api/jobs/" + id).status, 404);
  auto res = ws.get();
  ASSERT_FALSE(res.messages.empty());
  // A negative progress marks an end without success, the same sign that a failed job sends, so
  // watchers do not wait for 1.0.
  EXPECT_LT(res.messages.back()["progress"].get<double>(), 0);
  EXPECT_TRUE(res.closed_by_server);
}

// The answer was begun from the file as it was; removing the job's folder meanwhile neither
// cuts nor changes it.
TEST(Jobs, DeletingAJobWhileItsOutputIsBeingDownloaded) {
  InProcessServer s;
  // The content "BIG" makes the fake pipeline write big_output(), so that much of the answer is
  // still unsent when the job is deleted.
  std::string id = qvt::submit(s, "BIG", {{"output_formats", "[\"txt\"]"}});
  ASSERT_TRUE(qvt::wait_status(s, id, "complete"));
  std::string name = qvt::request(s.port(), "GET", "/api/jobs/" + id + "/result").js()["output_files"]["txt"];
  // A bare socket lets the test decide how much it reads; a complete request would take the whole
  // answer before the delete.
  int fd = qvt::connect_loopback(s.port());
  std::string get =
      "GET /api/jobs/" + id + "/download/" + name + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(send(fd, get.data(), get.size(), MSG_NOSIGNAL), static_cast<ssize_t>(get.size()));
  std::string in;
  char buf[65536];
  // Reads just until the blank line that ends the headers. The last read may already hold some of
  // the body, which stays in the buffer and is counted later.
  while (in.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    ASSERT_GT(n, 0);
    in.append(buf, static_cast<size_t>(n));
  }
  // The client has taken only the start; the rest waits in the server.
  ASSERT_EQ(qvt::request(s.port(), "DELETE", "/api/jobs/" + id).status, 200);
  EXPECT_FALSE(fs::exists(s.data_dir() + "/jobs/" + id));
  // The request asked for Connection: close, so the end of the stream is the end of the answer. A
  // cut would also end the loop here and be caught by the size check.
  for (;;) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    in.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  ASSERT_EQ(in.rfind("HTTP/1.1 200", 0), 0u) << in.substr(0, 200);
  // Skips the 4 characters of the blank line, so that just the body is compared.
  std::string body = in.substr(in.find("\r\n\r\n") + 4);
  EXPECT_EQ(body.size(), qvt::FakePipeline::big_output().size());
  EXPECT_TRUE(body == qvt::FakePipeline::big_output());
}

TEST(Jobs, FailureCarriesTheReason) {
  InProcessServer s;
  // Content that begins with FAIL makes the fake pipeline give up with the message expected below.
  std::string id = qvt::submit(s, "FAIL: this is text");
  ASSERT_TRUE(qvt::wait_status(s, id, "failed"));
  EXPECT_EQ(qvt::get_job(s, id)["error"], "decoding failed: not audio");
  Response r = qvt::request(s.port(), "GET", "/api/jobs/" + id + "/result");
  // The job exists but can never have a result, hence a conflict carrying the reason and not a
  // 404.
  EXPECT_EQ(r.status, 409);
  EXPECT_NE(r.js().value("detail", "").find("decoding failed"), std::string::npos);
  auto ws = qvt::ws_collect(s.port(), "/api/jobs/" + id + "/progress");
  // Joining after a failure works like joining after success: one final message, here with
  // progress -1 and the reason, and then the close.
  ASSERT_EQ(ws.messages.size(), 1u);
  EXPECT_EQ(ws.messages[0]["progress"], -1);
  EXPECT_EQ(ws.messages[0]["message"], "decoding failed: not audio");
  EXPECT_TRUE(ws.closed_by_server);
}

TEST(Restart, JobsCutOffByAShutdownRunAgain) {
  // The folder belongs to the test and not to either server, so the database and the uploads
  // survive the first server and are removed by hand at the end.
  std::string dir = qvt::make_temp_dir();
  std::string running, queued;
  {
    qv::ServerOptions o;
    // With a single worker the gated job takes up the only place, so the second job is certain to
    // be still queued when the server stops.
    o.workers = 1;
    InProcessServer s(o, dir);
    running = qvt::submit_gated(s);
    queued = qvt::submit(s, "plain");
    EXPECT_EQ(qvt::get_job(s, queued)["status"], "queued");
  }  // an orderly stop with one job mid-way and one waiting
  {
    InProcessServer s({}, dir);
    // The new server has a pipeline and gate of its own, and the interrupted job meets that gate
    // again when it is run from the start.
    s.pipeline().release();
    EXPECT_TRUE(qvt::wait_status(s, running, "complete"));
    EXPECT_TRUE(qvt::wait_status(s, queued, "complete"));
    // This pipeline counts just the runs since the restart: one for the interrupted job and one
    // for the queued job, with neither run twice.
    EXPECT_EQ(s.pipeline().runs.load(), 2);
  }
  qvt::remove_dir(dir);
}

}  // namespace
