// Jobs under faults: a full disk, a database that refuses, crashes mid-job.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "fixtures.hh"
#include "jobs/job_runner.hh"

namespace {

using qvt::InProcessServer;
using qvt::json;
using qvt::Response;
using qvt::SmallDisk;
namespace fs = std::filesystem;

// Opens a connection of its own beside the server's, so a test can change the database while the
// server runs. The busy timeout waits up to five seconds for a lock the server holds.
void sql(const std::string& db_path, const std::string& statement) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  char* err = nullptr;
  int rc = sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &err);
  // The message is copied before it is freed, and the result is checked only after closing,
  // because a failed ASSERT returns at once.
  std::string why = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << why;
}

TEST_F(SmallDisk, AJobThatCannotRecordItsProgressFailsAndTheServerGoesOn) {
  InProcessServer s({}, data_);
  std::string id = qvt::submit(s, "FLOOD");
  // The job must be running and held at the gate before the disk is filled, or the upload itself
  // would be refused.
  ASSERT_TRUE(qvt::wait_until([&] { return s.pipeline().gated.load() == 1; }));
  fill();
  s.pipeline().release();  // every progress message now has a stage of its own to record
  auto& runner = s.app().jobs().runner();
  // The runner is asked and not the job's row, since a full disk can keep the row from being
  // updated.
  ASSERT_TRUE(qvt::wait_until([&] { return !runner.is_running(id); }, std::chrono::seconds(60)));

  EXPECT_EQ(qvt::request(s.port(), "GET", "/api/health").status, 200);
  EXPECT_EQ(qvt::request(s.port(), "GET", "/api/jobs").status, 200);
  // Reading still works on the full disk, as the two requests above show, while a new upload is
  // answered with 507.
  Response refused = qvt::post_form(s.port(), {{"file", "audio", "talk.wav"}});
  EXPECT_EQ(refused.status, 507);
  EXPECT_EQ(refused.js().value("detail", ""), "No space left on the server");

  unfill();
  // The failure becomes visible once there is room to record it, and its error still names the
  // full disk as the cause.
  ASSERT_TRUE(qvt::wait_status(s, id, "failed"));
  EXPECT_EQ(qvt::get_job(s, id)["error"], "No space left on the server");
  EXPECT_EQ(qvt::post_form(s.port(), {{"file", "audio", "talk.wav"}}).status, 200);
}

TEST_F(SmallDisk, TheServerStartsOnAFullDiskAndDeletingFreesSpace) {
  std::string id;
  {
    qvt::ServerProcess srv(data_);
    // 10 << 20 is 10 MiB, enough that deleting this one job makes room for the small upload at the
    // end.
    Response r = qvt::post_form(srv.port(), {{"file", std::string(10 << 20, 'a'), "big.bin"}});
    ASSERT_EQ(r.status, 200) << r.body;
    id = r.js()["id"];
    // The first server is stopped before the disk is filled, so the second meets the full disk at
    // its start.
    srv.stop();
  }
  fill();
  qvt::ServerProcess srv(data_);
  EXPECT_NE(srv.output().find("uploads are refused until space is freed"), std::string::npos) << srv.output();
  EXPECT_EQ(qvt::request(srv.port(), "GET", "/api/health").status, 200);
  EXPECT_EQ(qvt::request(srv.port(), "GET", "/api/jobs").js().size(), 1u);
  EXPECT_EQ(qvt::post_form(srv.port(), {{"file", "audio", "talk.wav"}}).status, 507);
  // Deleting has to work with no space left, since it is the way out of this state.
  EXPECT_EQ(qvt::request(srv.port(), "DELETE", "/api/jobs/" + id).status, 200);
  // The same server takes uploads again, without a restart.
  Response again = qvt::post_form(srv.port(), {{"file", "audio", "talk.wav"}});
  EXPECT_EQ(again.status, 200) << again.body;
}

TEST(JobFaults, AJobWhoseStartTheDatabaseRefusesIsQueuedAgainAndRuns) {
  InProcessServer s;
  std::string db = s.data_dir() + "/quorvane.db";
  // The trigger refuses only the change to processing. The job can still be stored as queued, and
  // other updates pass.
  sql(db,
      "CREATE TRIGGER refuse_start BEFORE UPDATE OF status ON jobs WHEN NEW.status = 'processing' "
      "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
  std::string id = qvt::submit(s, "audio");
  auto& runner = s.app().jobs().runner();
  // Without this wait, "queued" below could simply mean that the runner had not tried yet.
  ASSERT_TRUE(qvt::wait_until([&] { return runner.failed_starts() >= 1; }));
  EXPECT_EQ(qvt::get_job(s, id)["status"], "queued");
  // Nobody submits the job again: the runner has to retry by itself once the trigger is gone.
  sql(db, "DROP TRIGGER refuse_start");
  EXPECT_TRUE(qvt::wait_status(s, id, "complete"));
}

TEST(JobFaults, AJobCutOffByACrashRunsAgainAtMostTwice) {
  std::string dir = qvt::make_temp_dir();
  std::string id;
  {
    InProcessServer s({}, dir);
    id = qvt::submit_gated(s);
  }  // an orderly stop queues it again, and does not count
  // Rounds 1 and 2 find the job running again and held at the gate; round 3 finds it failed. The
  // count has to live in the data folder, because every round starts a new server.
  for (int crash = 1; crash <= 3; ++crash) {
    // What a kill -9 leaves behind: the row still says processing.
    sql(dir + "/quorvane.db", "UPDATE jobs SET status = 'processing' WHERE id = '" + id + "'");
    InProcessServer s({}, dir);
    if (crash <= 2) {
      EXPECT_TRUE(qvt::wait_until([&] { return s.pipeline().gated.load() == 1; })) << "after crash " << crash;
      // Leaving the round stops this server in an orderly way before the next round sets the row
      // back to processing.
      continue;
    }
    json job = qvt::get_job(s, id);
    EXPECT_EQ(job["status"], "failed");
    EXPECT_EQ(job["error"], "The server stopped while the job was processing, 3 times; it is not tried again");
    // The uploaded file is kept even though the job is given up.
    EXPECT_TRUE(fs::exists(dir + "/jobs/" + id + "/input.wav"));
  }
  qvt::remove_dir(dir);
}

TEST(JobFaults, DirectionControlsAreStrippedFromFileNames) {
  InProcessServer s;
  // U+202E turns the text after it around, so this name would be displayed as evilvaw.png although
  // it ends in .wav.
  Response r = qvt::post_form(s.port(), {{"file", "audio", "evil\u202egnp.wav"},
                                         {"output_name_template", "\u2067{original}\u2069_{seq}\u200f"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.js()["original_filename"], "evilgnp.wav");
  // The marks at the start, in the middle and at the end are removed, and the placeholders stay
  // whole.
  EXPECT_EQ(r.js()["output_name_template"], "{original}_{seq}");
}

}  // namespace
