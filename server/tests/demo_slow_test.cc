// The demo as the real server makes it: cut off at several moments of its first making (stopped
// early, killed while the recordings are transcribed, killed at the merge), it is whole after
// the next start with --demo; once complete it is used as it is; a folder of one's own is left.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/demo/council.hh"
#include "support.hh"

namespace {

using qvt::json;
using qvt::ServerProcess;
namespace fs = std::filesystem;
using std::chrono::seconds;

json get(int port, const std::string& path) {
  auto r = qvt::request(port, "GET", path);
  EXPECT_EQ(r.status, 200) << path << ": " << r.body;
  return r.js();
}

std::string mark_state(const std::string& data) {
  std::ifstream in(data + "/demo.json");
  json mark = json::parse(in, nullptr, false);
  return mark.is_object() ? mark.value("state", "") : "";
}

// Everything the demo holds, each once, whatever attempts came before.
void expect_whole_demo(int port) {
  const auto& script = qv::demo::regular_meeting();
  json meetings = get(port, "/api/meetings");
  EXPECT_EQ(meetings.size(), 5u) << meetings.dump();

  json archive = get(port, "/api/archive/meetings");
  auto held = std::find_if(archive["meetings"].begin(), archive["meetings"].end(), [&](const json& m) {
    return m["scheduled_start"].get<std::string>().find("T19:00") != std::string::npos;
  });
  ASSERT_NE(held, archive["meetings"].end()) << archive.dump();
  std::string id = (*held)["id"];
  EXPECT_EQ(get(port, "/api/archive/meetings/" + id + "/video/segments")["segments"].size(), script.parts.size());
  // The transcript is what was said, line by line, by whom.
  json rows = get(port, "/api/archive/meetings/" + id + "/transcript")["segments"];
  std::vector<std::string> said, stored;
  for (const auto& part : script.parts)
    for (const auto& line : part) said.push_back(line.who + ": " + line.text);
  for (const auto& r : rows) stored.push_back(r["speaker"].get<std::string>() + ": " + r["text"].get<std::string>());
  EXPECT_EQ(stored, said);
  for (size_t i = 1; i < rows.size(); ++i) EXPECT_GE(rows[i]["start"], rows[i - 1]["end"]) << rows[i].dump();

  json detail = get(port, "/api/archive/meetings/" + id);
  ASSERT_EQ(detail["agenda"].size(), script.agenda.size());
  for (size_t i = 0; i < script.agenda.size(); ++i) {
    const json& item = detail["agenda"][i];
    EXPECT_TRUE(item["video_timestamp"].is_number()) << item.dump();
    const json& description = item["description"];
    EXPECT_EQ(description.is_string() ? description.get<std::string>() : "", script.agenda[i].description)
        << item.dump();
  }
  EXPECT_FALSE(detail["index_points"].empty());
  EXPECT_EQ(get(port, "/api/meetings/" + id + "/roll-call")["quorum"], true);
  json motions = get(port, "/api/meetings/" + id + "/motions");
  ASSERT_EQ(motions.size(), script.motions.size());
  for (const auto& m : motions) EXPECT_EQ(m["status"], "passed") << m.dump();
  EXPECT_EQ(motions[2]["recused"], 1);

  // One document merged, the other in review with a part in each state.
  json docs = get(port, "/api/editorial/documents");
  ASSERT_EQ(docs.size(), 2u) << docs.dump();
  std::map<std::string, json> by_status;
  for (const auto& d : docs) by_status[d["status"]] = d;
  ASSERT_TRUE(by_status.count("complete") && by_status.count("review")) << docs.dump();
  std::vector<std::string> states;
  for (const auto& s :
       get(port, "/api/editorial/documents/" + by_status["review"]["id"].get<std::string>() + "/segments"))
    states.push_back(s["status"]);
  EXPECT_EQ(states, (std::vector<std::string>{"reviewed", "in_review", "claimed", "available"}));

  json jobs = get(port, "/api/jobs");
  EXPECT_EQ(jobs.size(), 3u);
  bool two_speakers = false;
  for (const auto& j : jobs) {
    ASSERT_EQ(j["status"], "complete") << j.dump();
    json result = get(port, "/api/jobs/" + j["id"].get<std::string>() + "/result");
    EXPECT_FALSE(result["segments"].empty()) << j.dump();
    two_speakers = two_speakers || result["speakers"].size() == 2;
  }
  EXPECT_TRUE(two_speakers);  // the dialogue, told apart by its voices
  // Its two voices, the mayor's and a council member's, are speaker profiles.
  json profiles = get(port, "/api/speakers/profiles");
  std::set<std::string> names;
  for (const auto& p : profiles) names.insert(p["name"]);
  EXPECT_EQ(names, (std::set<std::string>{"Maria Alvarez", "David Chen"}));
}

TEST(Demo, CutOffAtAnyMomentOfItsFirstMakingIsWholeAfterTheNextStart) {
  std::string data = qvt::make_temp_dir();
  struct Moment {
    const char* what;
    const char* shown;  // the output line the server is cut off at
    bool hard;
  };
  for (const Moment& m : {Moment{"stopped early", "Demo: step 1 of", false},
                          Moment{"killed while transcribing", "Editorial segment", true},
                          Moment{"killed at the merge", "Demo: step 5 of", true}}) {
    ServerProcess srv(data, {"--demo"});
    ASSERT_TRUE(srv.wait_for_output(m.shown, seconds(240))) << m.what << ": " << srv.output();
    if (m.hard)
      srv.kill_hard();
    else
      srv.stop();
    EXPECT_EQ(mark_state(data), "begun") << m.what;
  }
  {
    ServerProcess srv(data, {"--demo"});
    EXPECT_NE(srv.output().find("was cut off before it was complete"), std::string::npos) << srv.output();
    ASSERT_TRUE(srv.wait_for_output("Demo: complete", seconds(240))) << srv.output();
    EXPECT_EQ(mark_state(data), "complete");
    expect_whole_demo(srv.port());
  }
  // Complete, it is used as it is.
  ServerProcess again(data, {"--demo"});
  EXPECT_NE(again.output().find("is complete; it is used as it is"), std::string::npos) << again.output();
  expect_whole_demo(again.port());
  qvt::remove_dir(data);
}

TEST(Demo, AFolderWithDataOfItsOwnIsLeftAsItIs) {
  std::string data = qvt::make_temp_dir();
  {
    ServerProcess mine(data);
    qvt::json_ok(mine.port(), "POST", "/api/meetings", {{"title", "My meeting"}});
  }
  std::ofstream(data + "/notes.txt") << "mine";
  ServerProcess srv(data, {"--demo"});
  EXPECT_NE(srv.output().find("holds data without the demo's mark"), std::string::npos) << srv.output();
  json meetings = get(srv.port(), "/api/meetings");
  ASSERT_EQ(meetings.size(), 1u);
  EXPECT_EQ(meetings[0]["title"], "My meeting");
  EXPECT_TRUE(get(srv.port(), "/api/jobs").empty());
  EXPECT_TRUE(fs::exists(data + "/notes.txt"));
  EXPECT_FALSE(fs::exists(data + "/demo.json"));
  qvt::remove_dir(data);
}

}  // namespace
