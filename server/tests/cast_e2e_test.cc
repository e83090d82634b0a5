// One cast of speakers per meeting with the real server binary and pipeline: two espeak-ng voices
// that speak in both orders without a pause, one of them enrolled beforehand from a job.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include "pipeline/process.hh"
#include "support.hh"

namespace {

using qvt::json;
using qvt::ServerProcess;
namespace fs = std::filesystem;

const std::string kAlice = "en-us+m3", kOther = "en-us+f4";

void tool(const std::vector<std::string>& argv) {
  auto r = qv::pipeline::run_process(argv);
  ASSERT_EQ(r.exit_code, 0) << argv[0] << ": " << r.err_tail;
}

double seconds_of(const std::string& wav) {
  auto r = qv::pipeline::run_process({"soxi", "-D", wav});
  return r.exit_code == 0 ? std::stod(r.out) : 0.0;
}

// The lines spoken one after the other, each voice's own silence at both ends trimmed so that
// one voice follows the other at once; the time at which each line starts.
std::vector<double> speak(const std::string& dir, const std::string& out,
                          const std::vector<std::pair<std::string, std::string>>& lines) {
  std::vector<std::string> sox = {"sox"};
  std::vector<double> starts;
  double at = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string raw = dir + "/raw.wav", part = out + "." + std::to_string(i) + ".wav";
    tool({"espeak-ng", "-v", lines[i].first, "-w", raw, lines[i].second});
    tool({"sox", raw, part, "silence", "1", "0.01", "1%", "reverse", "silence", "1", "0.01", "1%", "reverse"});
    starts.push_back(at);
    at += seconds_of(part);
    sox.push_back(part);
  }
  sox.push_back(out);
  tool(sox);
  for (size_t i = 0; i < lines.size(); ++i) fs::remove(out + "." + std::to_string(i) + ".wav");
  return starts;
}

json call(int port, const std::string& method, const std::string& path, const json& body = nullptr) {
  auto r = body.is_null() ? qvt::request(port, method, path)
                          : qvt::request(port, method, path, {{"Content-Type", "application/json"}}, body.dump());
  EXPECT_EQ(r.status, 200) << method << " " << path << ": " << r.body;
  return r.body.empty() ? json() : r.js();
}

TEST(CastE2E, TwoVoicesInSwappedOrdersKeepOneNameEachAcrossTheMeeting) {
  const std::string root = qvt::make_temp_dir(), in = root + "/in/Council", stage = root + "/stage";
  fs::create_directories(in);
  fs::create_directories(stage);
  ServerProcess srv(root + "/data", {"--watch-root", root});
  const int port = srv.port();

  // Alice is enrolled from a job of her own, saying none of the meeting's words.
  speak(stage, stage + "/alice.wav",
        {{kAlice, "Good evening, my name is on the list of speakers for tonight."},
         {kAlice, "I have lived in this town for many years and I care about its future."}});
  std::ifstream f(stage + "/alice.wav", std::ios::binary);
  const std::string audio((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  auto uploaded = qvt::post_form(port, {{"file", audio, "alice.wav"}});
  ASSERT_EQ(uploaded.status, 200) << uploaded.body;
  const std::string job = uploaded.js()["id"];
  ASSERT_TRUE(qvt::wait_until([&] { return call(port, "GET", "/api/jobs/" + job)["status"] == "complete"; },
                              std::chrono::seconds(120)));
  call(port, "POST", "/api/speakers/profiles/enroll",
       {{"job_id", job}, {"speaker_label", "SPEAKER_00"}, {"name", "Alice"}});

  // The meeting: Alice then the other voice, and the other voice then Alice.
  const std::vector<std::string> sentences = {
      "The committee will now come to order and the clerk will call the roll.",
      "I move that we approve the minutes of the last meeting as distributed.",
      "The budget for the coming year includes new funding for the public library.",
      "Residents have raised concerns about traffic on the main road near the school.",
  };
  struct Part {
    std::string file;
    bool alice_first;
    double change = 0;
  };
  std::vector<Part> parts = {{"1.wav", true}, {"2.wav", false}};
  for (auto& p : parts) {
    const std::string& first = p.alice_first ? kAlice : kOther;
    const std::string& second = p.alice_first ? kOther : kAlice;
    auto starts = speak(stage, stage + "/" + p.file,
                        {{first, sentences[0]}, {first, sentences[1]}, {second, sentences[2]}, {second, sentences[3]}});
    p.change = starts[2];
    fs::rename(stage + "/" + p.file, in + "/" + p.file);
  }
  call(port, "PUT", "/api/config/watch",
       {{"enabled", true},
        {"editorial_mode", true},
        {"infolder", root + "/in"},
        {"poll_interval", 1},
        {"preserve_video", false},
        {"editorial_overlap_seconds", 0}});
  json doc;
  ASSERT_TRUE(qvt::wait_until(
      [&] {
        json docs = call(port, "GET", "/api/editorial/documents");
        if (docs.size() != 1) return false;
        doc = docs[0];
        return doc["status"] == "review" && doc["total_segments"] == parts.size();
      },
      std::chrono::seconds(180)))
      << doc.dump();
  json segments = call(port, "GET", "/api/editorial/documents/" + doc["id"].get<std::string>() + "/segments");
  ASSERT_EQ(segments.size(), parts.size());

  // Each part is cut where the voice changes; Alice's rows carry her name, the other voice's
  // rows one label in both parts.
  std::set<std::string> other_labels;
  std::string second;  // the segment of the second part
  for (size_t k = 0; k < parts.size(); ++k) {
    auto seg = std::find_if(segments.begin(), segments.end(),
                            [&](const json& s) { return s["original_filename"] == parts[k].file; });
    ASSERT_NE(seg, segments.end()) << parts[k].file;
    if (k == 1) second = (*seg)["id"];
    const json& rows = (*seg)["transcript_segments"];
    std::optional<double> found;
    for (size_t i = 0; i < rows.size(); ++i) {
      const double start = rows[i]["start"], end = rows[i]["end"];
      const bool before = (start + end) / 2 < parts[k].change;
      const std::string speaker = rows[i]["speaker"];
      EXPECT_TRUE(before ? end < parts[k].change + 1 : start > parts[k].change - 1) << rows.dump(1);
      if (before == parts[k].alice_first)
        EXPECT_EQ(speaker, "Alice") << rows.dump(1);
      else
        other_labels.insert(speaker);
      if (i > 0 && speaker != rows[i - 1]["speaker"]) found = (rows[i - 1]["end"].get<double>() + start) / 2;
    }
    ASSERT_TRUE(found) << rows.dump(1);
    EXPECT_NEAR(*found, parts[k].change, 1.0) << rows.dump(1);
  }
  ASSERT_EQ(other_labels.size(), 1u);
  const std::string other = *other_labels.begin();
  EXPECT_EQ(other.rfind("SPEAKER_", 0), 0u) << other;

  // The editor of the second part names that voice, for the whole meeting and later ones.
  call(port, "POST", "/api/editorial/segments/" + second + "/claim?editor_name=Ann");
  json named = call(port, "POST", "/api/editorial/segments/" + second + "/rename-speaker",
                    {{"editor_name", "Ann"}, {"speaker", other}, {"name", "Bea"}, {"enroll", true}});
  EXPECT_EQ(named["segments"].size(), 2u) << named.dump();
  segments = call(port, "GET", "/api/editorial/documents/" + doc["id"].get<std::string>() + "/segments");
  for (const auto& s : segments)
    for (const auto& row : s["transcript_segments"]) EXPECT_NE(row["speaker"], other) << s.dump(1);
  std::set<std::string> profiles;
  for (const auto& p : call(port, "GET", "/api/speakers/profiles")) profiles.insert(p["name"].get<std::string>());
  EXPECT_EQ(profiles, (std::set<std::string>{"Alice", "Bea"}));
  qvt::remove_dir(root);
}

}  // namespace
