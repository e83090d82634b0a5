// Backups: taken while saves and votes go on, restored, and refused when tampered with.
#include "backup/backup.hh"

#include <sqlite3.h>
#include <sys/wait.h>
#include <zip.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "fixtures.hh"

namespace {

namespace fs = std::filesystem;
using qvt::InProcessServer;
using qvt::json;
using Clock = std::chrono::steady_clock;

// An id as the path names it, whether the server sends a number or a text.
std::string id_of(const json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

json row(double start, double end, const std::string& text) {
  return {{"start", start}, {"end", end}, {"speaker", "SPEAKER_00"}, {"text", text}};
}

// Gives the first row of SQLite's own check: "ok" for a sound file, otherwise the first problem
// found. A file that can't be opened or queried gives "no answer", so a comparison with "ok" fails
// in that case too. Opening read-only means a missing database is not created as an empty, healthy
// one.
std::string integrity(const std::string& db_path) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  std::string answer = "no answer";
  if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    answer = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  // The column text belongs to the statement, so it has to be copied into answer before this call.
  sqlite3_finalize(st);
  sqlite3_close(db);
  return answer;
}

// A write the server acknowledged, and when the answer arrived.
struct Acked {
  // The writer's loop number, which is also the number in "Save n" or "Motion n", so a restored
  // text can be traced back to its acknowledgement.
  int n;
  Clock::time_point at;
};

// A writer thread saves and votes without pause while this thread takes the backup. The restored
// folder is then served by a second server and compared with the acknowledgements. The check is
// one-sided: a write answered after the backup began may be in it or not.
TEST(Backup, TakenDuringSavesAndVotesHoldsEveryWriteAcknowledgedBeforeIt) {
  InProcessServer s;
  const int port = s.port();
  std::string job = qvt::submit(s, "words kept");
  ASSERT_TRUE(qvt::wait_status(s, job, "complete"));
  auto doc = qvt::make_document(s, "Budget", {{600, json::array({row(1, 2, "First.")})}});
  const std::string seg = doc.segments[0];
  qvt::json_ok(port, "POST", "/api/editorial/segments/" + seg + "/claim?editor_name=Ann");
  const std::string meeting = id_of(qvt::json_ok(port, "POST", "/api/meetings", {{"title", "Council"}})["id"]);
  std::vector<json> members;
  for (const char* name : {"Ann", "Bo", "Cy"})
    members.push_back(qvt::json_ok(port, "POST", "/api/meetings/" + meeting + "/attendees", {{"name", name}})["id"]);

  // Guards saves and votes while the writer runs; after the join they are read without it.
  std::mutex mu;
  std::vector<Acked> saves, votes;
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 1; !stop; ++i) {
      auto saved = qvt::json_request(port, "POST", "/api/editorial/segments/" + seg + "/save-edit",
                                     {{"editor_name", "Ann"}, {"segments", {row(1, 2, "Save " + std::to_string(i))}}});
      if (saved.status == 200) {
        std::lock_guard l(mu);
        saves.push_back({i, Clock::now()});
      }
      auto motion = qvt::json_request(port, "POST", "/api/meetings/" + meeting + "/motions",
                                      {{"motion_text", "Motion " + std::to_string(i)}});
      // Without a motion there is no id to vote on, so this number never enters votes and is not
      // looked for later.
      if (motion.status != 200) continue;
      json cast = json::array();
      for (const auto& m : members) cast.push_back({{"attendee_id", m}, {"vote", i % 2 ? "yea" : "nay"}});
      auto voted = qvt::json_request(
          port, "POST", "/api/meetings/" + meeting + "/motions/" + id_of(motion.js()["id"]) + "/votes/bulk", cast);
      if (voted.status == 200) {
        std::lock_guard l(mu);
        votes.push_back({i, Clock::now()});
      }
    }
  });
  auto acked = [&] {
    std::lock_guard l(mu);
    return votes.size();
  };
  // Ten rounds of votes come first, so that the backup has acknowledged writes to be held to.
  ASSERT_TRUE(qvt::wait_until([&] { return acked() >= 10; }));

  const std::string out = qvt::make_temp_dir();
  // Read before make starts, so any write stamped earlier had been answered before the copying
  // could begin.
  const Clock::time_point began = Clock::now();
  qv::backup::Summary made = qv::backup::make(s.data_dir(), out + "/backup.zip");
  // Three more votes than at this moment must follow: with 14 here, the wait is for 17. That shows
  // the server still takes writes after the backup.
  const size_t at_end = acked();
  ASSERT_TRUE(qvt::wait_until([&] { return acked() >= at_end + 3; })) << "the writes stopped";
  stop = true;
  writer.join();
  EXPECT_GE(made.files, 3u);  // the database, the job's upload and its outputs

  // What was acknowledged before the backup began: every vote, and the last save or a later one.
  int last_save = 0;
  // Each save replaces the segment's text, so only the newest early one can be asked for; motions
  // stay separate, so every early number is kept. If save 12 was answered after began, last_save
  // is 11.
  std::vector<int> voted;
  for (const auto& a : saves)
    if (a.at < began) last_save = a.n;
  for (const auto& a : votes)
    if (a.at < began) voted.push_back(a.n);
  ASSERT_GT(last_save, 0);

  const std::string restored = out + "/restored";
  qv::backup::Summary back = qv::backup::restore(out + "/backup.zip", restored);
  EXPECT_EQ(back.files, made.files);
  // Checked before a server opens the folder, so the answer is about the file just as it was
  // restored.
  EXPECT_EQ(integrity(restored + "/quorvane.db"), "ok");

  InProcessServer r({}, restored);
  std::string text = qvt::json_ok(
      r.port(), "GET", "/api/editorial/documents/" + doc.id + "/segments")[0]["transcript_segments"][0]["text"];
  // The number starts after the five characters of "Save ", so "Save 12" gives 12. The prefix is
  // asserted first because the document's original text, "First.", has no number to parse.
  ASSERT_EQ(text.rfind("Save ", 0), 0u) << text;
  EXPECT_GE(std::stoi(text.substr(5)), last_save);
  std::map<std::string, json> motions;
  for (const auto& m : qvt::json_ok(r.port(), "GET", "/api/meetings/" + meeting + "/motions"))
    motions[m["motion_text"]] = m;
  for (int n : voted) {
    auto m = motions.find("Motion " + std::to_string(n));
    ASSERT_NE(m, motions.end()) << "motion " << n << " was acknowledged before the backup began";
    json cast =
        qvt::json_ok(r.port(), "GET", "/api/meetings/" + meeting + "/motions/" + id_of(m->second["id"]) + "/votes");
    // One vote for each of the three members: a bulk vote must be restored whole.
    EXPECT_EQ(cast.size(), 3u) << "motion " << n;
  }
  for (const auto& [format, name] : qvt::result_of(r, job)["output_files"].items()) {
    auto d = qvt::request(r.port(), "GET", "/api/jobs/" + job + "/download/" + name.get<std::string>());
    EXPECT_EQ(d.status, 200) << name;
    EXPECT_EQ(d.body, "output " + format);
  }
  qvt::remove_dir(out);
}

// The server binary run with args (each quoted for the shell); its exit status, with what it
// wrote on both outputs.
int run_server(const std::vector<std::string>& args, std::string& output) {
  // The arguments must contain no single quote, since that would end the shell's quoting.
  std::string cmd = "'" + qvt::server_binary() + "'";
  for (const auto& a : args) cmd += " '" + a + "'";
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  char buf[4096];
  // Output is appended, so a caller that reuses the string clears it first. If popen failed, the
  // loop does not run.
  for (size_t n; p && (n = fread(buf, 1, sizeof buf, p)) > 0;) output.append(buf, n);
  int status = p ? pclose(p) : -1;
  // A run without a normal exit gives -1, which no real exit status (0 to 255) can equal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Backup, FromTheCommandLineBesideARunningServerAndBack) {
  const std::string dir = qvt::make_temp_dir();
  std::string meeting;
  {
    qvt::ServerProcess live(dir + "/data");
    meeting = id_of(qvt::json_ok(live.port(), "POST", "/api/meetings", {{"title", "Kept across"}})["id"]);
    std::string out;
    ASSERT_EQ(run_server({"--data", dir + "/data", "--backup", dir + "/b.zip"}, out), 0) << out;
    EXPECT_NE(out.find("Backed up"), std::string::npos) << out;
  }
  std::string out;
  ASSERT_EQ(run_server({"--data", dir + "/restored", "--restore", dir + "/b.zip"}, out), 0) << out;
  // Emptied so that the search below sees only what the second, refused restore wrote.
  out.clear();
  EXPECT_EQ(run_server({"--data", dir + "/restored", "--restore", dir + "/b.zip"}, out), 1);
  EXPECT_NE(out.find("is not empty"), std::string::npos) << out;
  qvt::ServerProcess back(dir + "/restored");
  EXPECT_EQ(qvt::json_ok(back.port(), "GET", "/api/meetings/" + meeting)["title"], "Kept across");
  back.stop();
  qvt::remove_dir(dir);
}

// A backup of a small data folder, changed, then restored: refused, with the folder left empty.
class TamperedBackup : public ::testing::Test {
 protected:
  // The finished job puts files under data/jobs/ for a_job_file to find. The server is local, so
  // it is gone before the test body works on the folder.
  void SetUp() override {
    dir_ = qvt::make_temp_dir();
    InProcessServer s({}, dir_ + "/data");
    qvt::json_ok(s.port(), "POST", "/api/meetings", {{"title", "Kept"}});
    std::string job = qvt::submit(s, "words");
    ASSERT_TRUE(qvt::wait_status(s, job, "complete"));
  }
  void TearDown() override { qvt::remove_dir(dir_); }
  std::string zip() const { return dir_ + "/backup.zip"; }
  void make() { qv::backup::make(dir_ + "/data", zip()); }

  // Changes the archive: an entry's bytes replaced or added, or (without bytes) removed.
  void change(const std::string& name, const std::optional<std::string>& bytes) {
    zip_t* za = zip_open(zip().c_str(), 0, nullptr);
    ASSERT_NE(za, nullptr);
    if (bytes) {
      // The last argument, 0, leaves the buffer with the caller. libzip reads it only in
      // zip_close, so bytes must live until then.
      zip_source_t* src = zip_source_buffer(za, bytes->data(), bytes->size(), 0);
      ASSERT_GE(zip_file_add(za, name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8), 0);
    } else {
      // A name that isn't found gives -1, which becomes an index past the end, so the delete fails
      // and the assertion reports it.
      ASSERT_EQ(zip_delete(za, zip_uint64_t(zip_name_locate(za, name.c_str(), 0))), 0);
    }
    ASSERT_EQ(zip_close(za), 0);
  }
  // The first entry below data/jobs/, or an empty string if the archive can't be opened or has
  // none.
  std::string a_job_file() {
    zip_t* za = zip_open(zip().c_str(), ZIP_RDONLY, nullptr);
    std::string name;
    for (zip_int64_t i = 0; za && i < zip_get_num_entries(za, 0) && name.empty(); ++i)
      if (std::string n = zip_get_name(za, zip_uint64_t(i), 0); n.rfind("data/jobs/", 0) == 0) name = n;
    zip_discard(za);
    return name;
  }
  std::string dir_;
};

TEST_F(TamperedBackup, IsRefusedAndLeavesNothing) {
  make();
  // Untouched, it restores, but never over a data folder in use.
  ASSERT_NO_THROW(qv::backup::restore(zip(), dir_ + "/fine"));
  EXPECT_THROW(qv::backup::restore(zip(), dir_ + "/fine"), std::runtime_error);
  EXPECT_THROW(qv::backup::make(dir_ + "/data", dir_ + "/data/inside.zip"), std::runtime_error)
      << "a backup inside the folder it backs up";

  const std::string job_file = a_job_file();
  ASSERT_FALSE(job_file.empty());
  const struct {
    const char* what;
    std::string entry;
    // No value means the entry is deleted instead of written.
    std::optional<std::string> bytes;
    std::string refusal;
  } cases[] = {
      {"a file changed", job_file, "changed", "does not match its checksum"},
      {"a file added", "data/jobs/extra.txt", "extra", "which its checksum list does not name"},
      {"a name leaving the folder", "data/../../escaped.txt", "x", "which its checksum list does not name"},
      {"a listed file taken out", job_file, std::nullopt, "is missing from the backup"},
      {"the database taken out", "quorvane.db", std::nullopt, "is missing from the backup"},
  };
  for (const auto& c : cases) {
    // Every case starts from a fresh archive, so the changes don't add up.
    make();
    change(c.entry, c.bytes);
    const std::string target = dir_ + "/target";
    // Caught by hand because the message matters too: each case must be refused for its own
    // reason.
    try {
      qv::backup::restore(zip(), target);
      ADD_FAILURE() << c.what << ": restored";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << c.what << ": " << e.what();
    }
    // This also keeps the cases apart, as they share one target and a restore refuses a folder
    // that is already filled.
    EXPECT_FALSE(fs::exists(target)) << c.what << ": the refused restore left files";
    // From target, "data/../../escaped.txt" climbs out of data and then out of target, which would
    // put the file here.
    EXPECT_FALSE(fs::exists(dir_ + "/escaped.txt"));
  }
}

}  // namespace
