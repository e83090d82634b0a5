// The watch folder's editorial ingest with the real server binary and pipeline: real recordings,
// one copied in slowly, a broken one, a camera video, and a restart in the middle.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "pipeline/process.hh"
#include "support.hh"

namespace {

using qvt::json;
using qvt::ServerProcess;
namespace fs = std::filesystem;

// Runs the server as a child process and checks through its HTTP replies what became of files put
// in a watched folder. The helpers build media with ffmpeg, switch the watch on and poll until one
// document holds the expected number of segments. In both tests the segment order follows the file
// names, so index 0, 1 or 2 stands for a known file. The fixture gives each test its own directory
// tree; the data directory in it outlives a server process, which the restart test depends on.
const std::string kBook = "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-";

// Returns void because gtest's ASSERT macros need that. A failed command ends only this helper:
// the test is marked failed but its body goes on, so later failures can be a result of this one.
void tool(const std::vector<std::string>& argv) {
  auto r = qv::pipeline::run_process(argv);
  ASSERT_EQ(r.exit_code, 0) << argv[0] << ": " << r.err_tail;
}

// The clips end to end as one 16 kHz WAV.
void join_wavs(const std::vector<std::string>& clips, const std::string& out) {
  // The concat filter's n must equal the number of -i inputs before it: one clip gives n=1, which
  // passes the clip through. With -y an existing output file is overwritten instead of the command
  // stopping at a question.
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
  for (const auto& c : clips) argv.insert(argv.end(), {"-i", kBook + c + ".wav"});
  argv.insert(argv.end(), {"-filter_complex", "concat=n=" + std::to_string(clips.size()) + ":v=0:a=1", out});
  tool(argv);
}

json get(int port, const std::string& path) { return qvt::request(port, "GET", path).js(); }

void configure(int port, const std::string& in) {
  // With an overlap of 0 the segments do not share any time, and preserve_video is what the
  // has_video checks build on. The server keeps this setting in its data directory: the restart
  // test does not send it again to the second process.
  json cfg = {{"enabled", true},    {"editorial_mode", true}, {"infolder", in},
              {"poll_interval", 1}, {"preserve_video", true}, {"editorial_overlap_seconds", 0}};
  auto r = qvt::request(port, "PUT", "/api/config/watch", {{"Content-Type", "application/json"}}, cfg.dump());
  ASSERT_EQ(r.status, 200) << r.body;
}

// The one document once every segment is transcribed.
json wait_for_review(int port, size_t segments) {
  json doc;
  // The count is checked along with the status, since a document could reach review with the files
  // taken so far while another is still being copied. doc lives outside the lambda so that the
  // last state seen is printed on a timeout. EXPECT is used as ASSERT cannot stand in a function
  // that returns a value.
  bool ok = qvt::wait_until(
      [&] {
        json docs = get(port, "/api/editorial/documents");
        if (docs.size() != 1) return false;
        doc = docs[0];
        return doc["status"] == "review" && doc["total_segments"] == segments;
      },
      std::chrono::seconds(100));
  EXPECT_TRUE(ok) << doc.dump();
  return doc;
}

// gtest makes a new fixture object for each test, so the tests share no files. The servers are
// locals of the test bodies and are gone before TearDown removes the tree they work in.
class EditorialIngestE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = qvt::make_temp_dir();
    data_ = root_ + "/data";
    in_ = root_ + "/in";
    stage_ = root_ + "/stage";
    // Only the stage folder is made here. Media is finished there, outside the watched folder, so
    // that the test decides when and how fast a file appears in it.
    fs::create_directories(stage_);
  }
  void TearDown() override { qvt::remove_dir(root_); }
  std::string root_, data_, in_, stage_;
};

TEST_F(EditorialIngestE2E, SlowCopyBrokenFileAndVideo) {
  ServerProcess srv(data_, {"--watch-root", root_});
  configure(srv.port(), in_);
  join_wavs({"0870"}, stage_ + "/a-chair.wav");
  join_wavs({"0880"}, stage_ + "/speech.wav");
  // testsrc2 has no end of its own, so -shortest cuts the video where the speech stops, at about 3
  // s. The result is H.264 with AAC, neither of which is what the server is later expected to
  // serve.
  tool({"ffmpeg",
        "-nostdin",
        "-v",
        "error",
        "-y",
        "-f",
        "lavfi",
        "-i",
        "testsrc2=size=320x240:rate=15",
        "-i",
        stage_ + "/speech.wav",
        "-shortest",
        "-c:v",
        "libx264",
        "-preset",
        "ultrafast",
        "-pix_fmt",
        "yuv420p",
        "-c:a",
        "aac",
        stage_ + "/c-camera.mp4"});
  // The folder's name becomes the document's name. The prefixes a-, b- and c- fix the segment
  // order, though a-chair.wav is the last to be complete.
  const std::string dir = in_ + "/Session 12";
  fs::create_directories(dir);
  std::ofstream(dir + "/b-broken.wav", std::ios::binary) << "RIFF\x24\x00\x00\x00WAVEjunk that is not a recording";
  fs::copy_file(stage_ + "/c-camera.mp4", dir + "/c-camera.mp4");
  // Copied in small pieces, more slowly than the folder is looked at.
  {
    std::ifstream src(stage_ + "/a-chair.wav", std::ios::binary);
    std::ofstream dst(dir + "/a-chair.wav", std::ios::binary);
    std::vector<char> buf(24 * 1024);
    // The last read is short and sets the fail state, but gcount is still above 0, so the tail is
    // written before the loop ends. If the clip is 16-bit mono, its 7.1 s are about 227 kB, or ten
    // pieces of 24 KiB: some 4 s of copying against a poll every second.
    while (src.read(buf.data(), std::streamsize(buf.size())) || src.gcount() > 0) {
      dst.write(buf.data(), src.gcount());
      dst.flush();
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
  }
  json doc = wait_for_review(srv.port(), 3);
  EXPECT_EQ(doc["name"], "Session 12");
  EXPECT_EQ(doc["failed_segments"], 1);
  json segs = get(srv.port(), "/api/editorial/documents/" + doc["id"].get<std::string>() + "/segments");
  ASSERT_EQ(segs.size(), 3u);

  // The whole recording, not the part that was there when the copy began.
  EXPECT_EQ(segs[0]["status"], "available");
  // A segment taken from the first pieces would be shorter: 24 KiB of 16-bit mono at 16 kHz is
  // under 0.8 s.
  EXPECT_NEAR(segs[0]["duration"].get<double>(), 7.1, 0.05);
  ASSERT_FALSE(segs[0]["transcript_segments"].empty());
  EXPECT_NE(segs[0]["transcript_segments"][0]["text"].get<std::string>().find("leisure"), std::string::npos)
      << segs[0].dump();
  EXPECT_EQ(segs[0]["has_video"], false);

  // Peaks are made at ingest: an available segment has its waveform at once.
  for (size_t i : {0, 2}) {
    auto wave = qvt::request(srv.port(), "GET", "/api/editor/waveform/" + segs[i]["id"].get<std::string>());
    ASSERT_EQ(wave.status, 200) << i << ": " << wave.body;
    json peaks = wave.js()["peaks"];
    ASSERT_FALSE(peaks.empty());
    EXPECT_TRUE(std::any_of(peaks.begin(), peaks.end(), [](const json& p) { return p[1].get<double>() > 0.05; })) << i;
  }

  EXPECT_EQ(segs[1]["status"], "failed");
  EXPECT_NE(segs[1]["error"].get<std::string>().find("decode"), std::string::npos) << segs[1]["error"];

  EXPECT_EQ(segs[2]["status"], "available");
  EXPECT_EQ(segs[2]["has_video"], true);
  EXPECT_NEAR(segs[2]["duration"].get<double>(), 3.0, 0.2);
  // Both ends of a byte range count, so 0-3 asks for four bytes, the length of the signature
  // compared below.
  auto video = qvt::request(srv.port(), "GET", "/api/editorial/segments/" + segs[2]["id"].get<std::string>() + "/video",
                            {{"Range", "bytes=0-3"}});
  ASSERT_EQ(video.status, 206);
  EXPECT_EQ(video.header("content-type"), "video/webm");
  EXPECT_EQ(video.body, std::string("\x1a\x45\xdf\xa3"));  // the Matroska/WebM signature
  std::string copy = root_ + "/copy.webm";
  std::ofstream(copy, std::ios::binary)
      << qvt::request(srv.port(), "GET", "/api/editorial/segments/" + segs[2]["id"].get<std::string>() + "/video").body;
  // The whole file is fetched and probed because the first four bytes show only the container. The
  // codec names prove that picture and sound were both converted.
  auto probe = qv::pipeline::run_process(
      {"ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", copy});
  EXPECT_EQ(probe.out, "vp9\nopus\n");
}

TEST_F(EditorialIngestE2E, RestartDuringIngestResumesAndTakesNothingTwice) {
  const std::string dir = in_ + "/Long hearing";
  fs::create_directories(dir);
  for (int i = 0; i < 3; ++i) join_wavs({"0870"}, dir + "/part-" + std::to_string(i) + ".wav");
  json before;
  {
    // With one worker the recordings are transcribed one at a time, which leaves time to see the
    // first available while the third still waits.
    ServerProcess srv(data_, {"--workers", "1", "--watch-root", root_});
    configure(srv.port(), in_);
    ASSERT_TRUE(qvt::wait_until(
        [&] {
          json docs = get(srv.port(), "/api/editorial/documents");
          if (docs.empty()) return false;
          // before is overwritten on every poll, so after the wait it holds the last state seen
          // ahead of the kill. The checks after the restart compare against it.
          before = get(srv.port(), "/api/editorial/documents/" + docs[0]["id"].get<std::string>() + "/segments");
          return !before.empty() && before[0]["status"] == "available";
        },
        std::chrono::seconds(100)));
    srv.kill_hard();
  }
  ASSERT_EQ(before.size(), 3u);
  ASSERT_EQ(before[2]["status"], "pending") << "the ingest finished before the restart it was to survive";
  // The same data directory but no configure call: the second process has to find the watch
  // settings and the unfinished segments in what the first one stored.
  ServerProcess again(data_);
  json doc = wait_for_review(again.port(), 3);
  json after = get(again.port(), "/api/editorial/documents/" + doc["id"].get<std::string>() + "/segments");
  ASSERT_EQ(after.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    // Equal ids show that the stored segments were carried on with, not replaced by new ones for
    // the same files.
    EXPECT_EQ(after[i]["id"], before[i]["id"]);
    EXPECT_EQ(after[i]["status"], "available") << i;
    EXPECT_NEAR(after[i]["duration"].get<double>(), 7.1, 0.05) << i;
  }
  // The segment done before the restart was not transcribed again.
  EXPECT_EQ(after[0]["updated_at"], before[0]["updated_at"]);
  EXPECT_EQ(after[0]["transcript_segments"], before[0]["transcript_segments"]);
}

}  // namespace
