// The real quorvane-server binary with the real pipeline: recordings from Debian's
// pocketsphinx-testdata and espeak-ng, restarts after kill -9, the command line.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <set>
#include <sstream>

#include "support.hh"

namespace {

using qvt::FormPart;
using qvt::json;
using qvt::Response;
using qvt::ServerProcess;
namespace fs = std::filesystem;

// Runs the server as a separate process and feeds it real or synthesised speech over HTTP. The
// fixture builds the shared audio once for the suite and gives each test its own data folder. A
// typical test uploads a recording, waits for the job by polling or over the progress socket, then
// reads the result and its files. The kill test starts two servers in turn on one folder, so what
// the second knows of the jobs can come only from disk. The command line test goes through the
// shell and judges exit codes and stderr.
const std::string kLibrivox = "/usr/share/pocketsphinx/test/data/librivox/";

// std::system returns a wait status, not an exit code, so it is unpacked here; a shell that was
// killed by a signal or could not be started gives -1. For a pipeline the code is that of the last
// command, which lets callers end with grep -q as their check.
int run(const std::string& cmd) {
  int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison in the caller.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// media_ is static because SetUpTestSuite fills it once for the whole suite; tests only read from
// it. data_ is made and removed around each test, so no job or enrolled voice carries over.
class RealServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    media_ = qvt::make_temp_dir();
    // The five librivox utterances one after another (about 25 s), and that four times over
    // for a job that is surely still running when the server is killed.
    std::string list = media_ + "/list.txt";
    {
      // The inner scope closes the stream, so the list is fully on disk before ffmpeg opens it.
      std::ofstream l(list);
      for (const char* n : {"0870", "0880", "0890", "0920", "0930"})
        l << "file '" << kLibrivox << "sense_and_sensibility_01_austen_64kb-" << n << ".wav'\n";
    }
    // The list holds absolute paths, which ffmpeg's concat demuxer accepts only with -safe 0. With
    // -c copy the samples are joined without being encoded again.
    ASSERT_EQ(run("ffmpeg -nostdin -loglevel error -f concat -safe 0 -i " + list + " -c copy " + media_ + "/book.wav"),
              0);
    // Given several inputs, sox joins them end to end: four times about 24.7 s makes roughly 99 s.
    ASSERT_EQ(run("sox " + media_ + "/book.wav " + media_ + "/book.wav " + media_ + "/book.wav " + media_ +
                  "/book.wav " + media_ + "/long.wav"),
              0);
  }
  static void TearDownTestSuite() { qvt::remove_dir(media_); }

  void SetUp() override { data_ = qvt::make_temp_dir(); }
  void TearDown() override { qvt::remove_dir(data_); }

  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. An answer
  // without an id gives an empty string, which a caller may check before going on.
  static std::string upload(int port, const std::string& path, std::vector<FormPart> extra = {}) {
    std::vector<FormPart> parts = {{"file", read_file(path), fs::path(path).filename().string()}};
    parts.insert(parts.end(), extra.begin(), extra.end());
    Response r = qvt::post_form(port, parts);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.js().value("id", "");
  }
  static json job(int port, const std::string& id) { return qvt::request(port, "GET", "/api/jobs/" + id).js(); }
  // Only the exact status ends the wait early: a job that ends as failed while complete is awaited
  // uses up the whole of t.
  static bool wait_status(int port, const std::string& id, const std::string& status,
                          std::chrono::seconds t = std::chrono::seconds(180)) {
    return qvt::wait_until([&] { return job(port, id).value("status", "") == status; }, t);
  }

  static inline std::string media_;
  std::string data_;
};

TEST_F(RealServer, TranscribesARecordingWithProgressAndOutputs) {
  ServerProcess srv(data_);
  std::string id = upload(srv.port(), media_ + "/book.wav",
                          {{"diarize", "false"},
                           {"output_formats", "[\"docx\",\"srt\",\"json\",\"txt\"]"},
                           {"output_name_template", "{job_id}-notes"}});
  ASSERT_FALSE(id.empty());
  auto ws = qvt::ws_collect(srv.port(), "/api/jobs/" + id + "/progress", std::chrono::seconds(180));
  ASSERT_TRUE(ws.connected);
  ASSERT_GE(ws.messages.size(), 3u);
  // Starting below zero lets a first progress of 0 pass. Equal values in a row are accepted too;
  // only a step backwards fails.
  double last = -1;
  std::set<std::string> stages;
  for (const auto& m : ws.messages) {
    EXPECT_GE(m["progress"].get<double>(), last) << m.dump();
    last = m["progress"].get<double>();
    stages.insert(m.value("message", ""));
  }
  EXPECT_EQ(ws.messages.back()["progress"], 1.0);
  EXPECT_GE(stages.size(), 3u);  // the stages are named as they pass
  EXPECT_TRUE(ws.closed_by_server);

  // Asked once, with no polling: the stored status must already be complete when the progress
  // socket is done.
  json j = job(srv.port(), id);
  ASSERT_EQ(j["status"], "complete") << j.dump();
  EXPECT_EQ(j["model"], "en-us");

  Response rr = qvt::request(srv.port(), "GET", "/api/jobs/" + id + "/result");
  ASSERT_EQ(rr.status, 200);
  json res = rr.js();
  EXPECT_NEAR(res["duration"].get<double>(), 24.73, 0.5);
  std::string text;
  for (const auto& s : res["segments"]) {
    EXPECT_LE(s["start"].get<double>(), s["end"].get<double>());
    // The space put before each segment lets the search below look for a space and a word, so the
    // first word of a segment is found as well.
    text += " " + s["text"].get<std::string>();
  }
  // Most words of the reference transcription are recognised.
  std::istringstream ref(read_file(kLibrivox + "transcription"));
  std::string w;
  int words = 0, found = 0;
  while (ref >> w) {
    // Leaves out the transcription's markers, which begin with < or (, and words under four
    // letters, which would turn up by chance in almost any English text.
    if (w.size() < 4 || w[0] == '<' || w[0] == '(') continue;
    ++words;
    // Matches the start of a word, so "give" also counts as found in "given"; the check is a rough
    // measure, not a word error rate.
    if (text.find(" " + w) != std::string::npos) ++found;
  }
  // Strictly more than half: 30 of 60 fails and 31 passes. An unreadable reference gives 0 of 0,
  // which fails as well.
  EXPECT_GT(found * 2, words) << text;

  std::vector<std::string> order;
  // The formats must come back in the order they were asked for; sorted by name they would be
  // docx, json, srt, txt.
  for (const auto& [fmt, name] : res["output_files"].items()) order.push_back(fmt);
  EXPECT_EQ(order, (std::vector<std::string>{"docx", "srt", "json", "txt"}));
  for (const auto& [fmt, name] : res["output_files"].items()) EXPECT_EQ(name.get<std::string>(), id + "-notes." + fmt);
  // Downloads under the name the result lists, so the names and the download route are checked
  // against each other.
  auto get = [&](const std::string& fmt) {
    Response d =
        qvt::request(srv.port(), "GET", "/api/jobs/" + id + "/download/" + res["output_files"][fmt].get<std::string>());
    EXPECT_EQ(d.status, 200) << fmt;
    return d.body;
  };
  std::string srt = get("srt");
  // One match is a cue number on its own line followed by its time line, such as 1 and then
  // 00:00:00,000 --> 00:00:02,500, with either kind of line ending. The count must equal the
  // number of segments.
  std::regex cue("(^|\n)\\d+\r?\n\\d\\d:\\d\\d:\\d\\d,\\d\\d\\d --> \\d\\d:\\d\\d:\\d\\d,\\d\\d\\d\r?\n");
  EXPECT_EQ(std::distance(std::sregex_iterator(srt.begin(), srt.end(), cue), std::sregex_iterator()),
            static_cast<long>(res["segments"].size()))
      << srt;
  // With exceptions off, text that is not JSON parses to a discarded value, which is neither
  // object nor array.
  EXPECT_TRUE(json::parse(get("json"), nullptr, false).is_object() ||
              json::parse(get("json"), nullptr, false).is_array());
  EXPECT_NE(get("txt").find(res["segments"][0]["text"].get<std::string>()), std::string::npos);
  std::string docx = data_ + "/check.docx";
  // The temporary stream is closed at the end of this statement, before unzip reads the file.
  std::ofstream(docx, std::ios::binary) << get("docx");
  EXPECT_EQ(run("unzip -l " + docx + " | grep -q 'word/document.xml'"), 0);
}

TEST_F(RealServer, TellsTwoVoicesApart) {
  std::string a = data_ + "/a.wav", b = data_ + "/b.wav", both = data_ + "/dialogue.wav";
  ASSERT_EQ(run("espeak-ng -v en-us+m3 -s 150 -w " + a +
                " 'Good morning everyone. The meeting is now open and the first item is the budget for next year.'"),
            0);
  ASSERT_EQ(run("espeak-ng -v en-us+f4 -p 80 -s 170 -w " + b +
                " 'Thank you. I have read the report and I think the numbers for the library are too low.'"),
            0);
  // Each voice speaks twice, in turn. A returning speaker must get the earlier label back: a new
  // label for every turn would give four speakers instead of two.
  ASSERT_EQ(run("sox " + a + " " + b + " " + a + " " + b + " " + both), 0);
  // The server gets a subfolder, apart from the recordings made above.
  ServerProcess srv(data_ + "/srv");
  std::string id = upload(srv.port(), both, {{"diarize", "true"}});
  ASSERT_TRUE(wait_status(srv.port(), id, "complete"));
  json res = qvt::request(srv.port(), "GET", "/api/jobs/" + id + "/result").js();
  EXPECT_EQ(res["speakers"].size(), 2u) << res.dump();
  std::set<std::string> labels;
  for (const auto& s : res["segments"]) labels.insert(s["speaker"].get<std::string>());
  EXPECT_EQ(labels, (std::set<std::string>{"SPEAKER_00", "SPEAKER_01"}));
}

TEST_F(RealServer, EnrolledVoiceIsRecognisedInALaterJob) {
  ServerProcess srv(data_);
  std::string first =
      upload(srv.port(), kLibrivox + "sense_and_sensibility_01_austen_64kb-0870.wav", {{"diarize", "false"}});
  ASSERT_TRUE(wait_status(srv.port(), first, "complete"));
  // Without diarization the speech still carries the label SPEAKER_00, and that is the voice
  // enrolled here.
  Response en =
      qvt::request(srv.port(), "POST", "/api/speakers/profiles/enroll", {{"Content-Type", "application/json"}},
                   json{{"job_id", first}, {"speaker_label", "SPEAKER_00"}, {"name", "Narrator"}}.dump());
  ASSERT_EQ(en.status, 200) << en.body;

  // The same reader in another passage is matched on its own; a synthetic voice is not.
  std::string same =
      upload(srv.port(), kLibrivox + "sense_and_sensibility_01_austen_64kb-0920.wav", {{"diarize", "false"}});
  std::string voice = data_ + "/other.wav";
  ASSERT_EQ(run("espeak-ng -v en-us+f4 -p 80 -w " + voice +
                " 'This voice belongs to somebody else entirely, as you can hear.'"),
            0);
  std::string other = upload(srv.port(), voice, {{"diarize", "false"}});
  ASSERT_TRUE(wait_status(srv.port(), same, "complete"));
  ASSERT_TRUE(wait_status(srv.port(), other, "complete"));
  // The whole object is compared, so a second, mistaken match would fail too.
  EXPECT_EQ(qvt::request(srv.port(), "GET", "/api/jobs/" + same + "/result").js()["speaker_matches"],
            json({{"SPEAKER_00", "Narrator"}}));
  EXPECT_EQ(qvt::request(srv.port(), "GET", "/api/jobs/" + other + "/result").js()["speaker_matches"], json::object());
}

TEST_F(RealServer, ModelsAreTruthfulAndADownloadSaysWhyItCannot) {
  ServerProcess srv(data_, {});
  json list = qvt::request(srv.port(), "GET", "/api/models").js();
  ASSERT_TRUE(list.is_array());
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list[0]["name"], "en-us");
  EXPECT_EQ(list[0]["downloaded"], true);

  EXPECT_EQ(qvt::request(srv.port(), "POST", "/api/models/en-us/download").status, 200);
  // A model the engines know but this machine lacks: the reason, not a pretend success.
  for (const char* name : {"base", "fr-fr"}) {
    Response r = qvt::request(srv.port(), "POST", std::string("/api/models/") + name + "/download");
    EXPECT_EQ(r.status, 409) << name;
    EXPECT_NE(r.js().value("detail", "").find("no network"), std::string::npos) << r.body;
  }
  Response unknown = qvt::request(srv.port(), "POST", "/api/models/no-such-model/download");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.js().value("detail", ""), "Unknown model: no-such-model");

  // A job is refused a model or a language the machine lacks, with what it has.
  const std::vector<std::array<std::string, 3>> refused = {{"model", "base", "its models: en-us"},
                                                           {"language", "fr", "its languages: en"}};
  for (const auto& [field, value, named] : refused) {
    // The file is just the four letters RIFF. The detail must name what the machine has for this
    // field, so a refusal over the audio would not pass.
    Response r = qvt::post_form(srv.port(), {{"file", "RIFF", "a.wav"}, {field, value}});
    EXPECT_EQ(r.status, 400) << field;
    EXPECT_NE(r.js().value("detail", "").find(named), std::string::npos) << r.body;
  }
}

TEST_F(RealServer, KillDuringAJobThenRestart) {
  std::string running, queued;
  {
    // A single worker keeps the second upload waiting behind the long one, so the kill meets one
    // running and one queued job.
    ServerProcess srv(data_, {"--workers", "1"});
    running = upload(srv.port(), media_ + "/long.wav");
    queued = upload(srv.port(), kLibrivox + "sense_and_sensibility_01_austen_64kb-0880.wav");
    ASSERT_TRUE(wait_status(srv.port(), running, "processing"));
    EXPECT_EQ(job(srv.port(), queued)["status"], "queued");
    srv.kill_hard();
  }
  {
    sqlite3* db = nullptr;
    // Opened before any new server touches the folder, so this checks the file as the kill left
    // it. For a sound database SQLite's integrity_check answers with the one row "ok".
    ASSERT_EQ(sqlite3_open((data_ + "/quorvane.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok");
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
  // The job cut off runs again from the start, its input kept.
  ServerProcess srv(data_);
  EXPECT_NE(job(srv.port(), running)["status"], "failed");
  EXPECT_TRUE(wait_status(srv.port(), running, "complete"));
  EXPECT_TRUE(wait_status(srv.port(), queued, "complete"));
  // Still two: the restart resumed the jobs under their own ids and added no copies.
  EXPECT_EQ(qvt::request(srv.port(), "GET", "/api/jobs").js().size(), 2u);
}

TEST(CommandLine, HelpAndBadOptions) {
  std::string bin = qvt::server_binary();
  // The bare -- ends grep's options; without it the pattern itself would be read as one.
  EXPECT_EQ(run(bin + " --help | grep -q -- '--allow-origin'"), 0);
  struct Case {
    std::string args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"--bogus", "unknown option '--bogus'"},
      {"--listen", "--listen needs a value"},
      {"--listen 127.0.0.1", "--listen needs HOST:PORT"},
      {"--listen 127.0.0.1:99999", "bad port"},
      {"--listen nohost.example:80", "not an IP address"},
      {"--allow-origin example.org", "--allow-origin needs an origin"},
      {"--max-upload-bytes -5", "--max-upload-bytes needs a positive number"},
  };
  std::string dir = qvt::make_temp_dir();
  for (const auto& c : cases) {
    std::string out = dir + "/err.txt";
    // Each run truncates err.txt, so a message from one case cannot satisfy the next.
    int rc = run(bin + " --data " + dir + "/d " + c.args + " > /dev/null 2> " + out);
    EXPECT_NE(rc, 0) << c.args;
    EXPECT_NE(read_file(out).find(c.message), std::string::npos) << c.args << ": " << read_file(out);
  }
  // A port that is taken is a clear start-up failure.
  ServerProcess first(dir + "/d1");
  std::string out = dir + "/err.txt";
  // The second server has its own data folder, so the taken port is the only thing the two share.
  int rc =
      run(bin + " --listen 127.0.0.1:" + std::to_string(first.port()) + " --data " + dir + "/d2 > /dev/null 2> " + out);
  EXPECT_NE(rc, 0);
  EXPECT_NE(read_file(out).find("cannot listen"), std::string::npos) << read_file(out);
  qvt::remove_dir(dir);
}

}  // namespace
