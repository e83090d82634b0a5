// The watch folder as a hostile client or a careless operator meets it: folders outside the
// watch root or inside the server's data refused, links out of the folder not followed.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "fixtures.hh"

namespace {

using qvt::InProcessServer;
using qvt::json;
using qvt::Response;
namespace fs = std::filesystem;

// Creates missing parent folders first, as ofstream doesn't. The temporary stream closes at the
// end of the statement, so the content is written out before the function returns.
void write_file(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

// Sends only the fields a test wants to change and returns the whole response, so that refusals
// can be examined too.
Response put_watch(InProcessServer& s, const json& body) {
  return qvt::request(s.port(), "PUT", "/api/config/watch", {{"Content-Type", "application/json"}}, body.dump());
}

json get(InProcessServer& s, const std::string& path) { return qvt::request(s.port(), "GET", path).js(); }

// A temporary folder that is removed with the object. Declare it before the servers that use it:
// destruction runs in reverse order, so they stop before their files go. The watch root is its
// home/ subfolder, which leaves room beside it for paths that are outside the root.
struct Root {
  std::string dir = qvt::make_temp_dir();
  ~Root() { qvt::remove_dir(dir); }
  qv::ServerOptions options() const {
    qv::ServerOptions o;
    o.watch_root = dir + "/home";
    return o;
  }
};

TEST(WatchFolders, OnlyInsideTheRootAndNeverTheServersOwnData) {
  Root root;
  std::string data = root.dir + "/data", home = root.dir + "/home";
  fs::create_directories(home);
  {
    InProcessServer s(root.options(), data);
    // Kept for comparison after the refusals: a rejected request must not change a single setting,
    // including valid ones sent with it.
    const json before = get(s, "/api/config/watch");
    struct Case {
      json body;
      std::string detail;
    };
    // Each detail is only a fragment of the expected message. The relative infolder climbs with
    // more ".." than the path should have levels, and ".." at the root stays there, so it ends at
    // /etc. The outfolder root.dir is refused for the opposite reason to data/minutes: it is the
    // parent of the data folder, not a folder in it.
    const std::vector<Case> refused = {
        {{{"infolder", "/etc"}}, "infolder: /etc is in the system folder /etc"},
        {{{"outfolder", "/"}}, "outfolder: / is the root of the file system"},
        {{{"video_dir", "/proc/self"}}, "video_dir: /proc/self"},
        {{{"infolder", "../../../../../../../../../etc"}}, "system folder /etc"},
        // The data folder in editorial mode would turn the server's minutes and uploads into documents.
        {{{"enabled", true}, {"editorial_mode", true}, {"infolder", data}}, "is the server's data folder"},
        {{{"infolder", data + "/minutes"}}, "inside the server's data folder"},
        {{{"outfolder", root.dir}}, "holds the server's data folder"},
        {{{"outfolder", root.dir + "/far/away/deep"}}, "outside the watch root " + home},
        {{{"default_model", "../../x"}}, "default_model \"../../x\" is not a model of this server"},
        {{{"output_name_template", "../../../{original}"}}, "output_name_template must not contain"},
    };
    for (const auto& c : refused) {
      Response r = put_watch(s, c.body);
      EXPECT_EQ(r.status, 400) << c.body.dump() << ": " << r.body;
      // A missing detail reads as an empty string, which doesn't contain the fragment, so the
      // check fails with the body printed.
      EXPECT_NE(r.js().value("detail", "").find(c.detail), std::string::npos) << r.body;
    }
    EXPECT_EQ(get(s, "/api/config/watch"), before);
    EXPECT_FALSE(fs::exists(root.dir + "/far")) << "a refused folder was made";

    // The defaults, a folder under the data folder's watch/ and any inside the root are fine.
    Response ok = put_watch(s, {{"infolder", home + "/recordings/in"},
                                {"outfolder", "watch/done"},
                                {"video_dir", before["video_dir"]},
                                {"default_model", "large-v3"},
                                {"output_name_template", "{original} {date}"}});
    // An accepted request also creates the folders. The relative "watch/done" is resolved against
    // the data folder, not the watch root.
    ASSERT_EQ(ok.status, 200) << ok.body;
    EXPECT_TRUE(fs::is_directory(home + "/recordings/in"));
    EXPECT_TRUE(fs::is_directory(data + "/watch/done"));
  }
  // A folder stored before (an older server, another root) is not used: the default takes its place.
  sqlite3* db = nullptr;
  // The first server ended with its scope, so the database is edited between two runs. Writing
  // "/etc" straight into the stored config gets past the check in the PUT handler and leaves
  // startup to deal with it.
  ASSERT_EQ(sqlite3_open((data + "/quorvane.db").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "UPDATE watch_config SET config = json_set(config, '$.infolder', '/etc')", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  // Capturing starts before the server is built, because the message about the stored folder is
  // expected while it starts.
  testing::internal::CaptureStderr();
  InProcessServer again(root.options(), data);
  std::string log = testing::internal::GetCapturedStderr();
  json c = get(again, "/api/config/watch");
  EXPECT_EQ(c["infolder"], data + "/watch/in");
  // Only the refused setting falls back; the outfolder accepted earlier survives, still in its
  // relative form.
  EXPECT_EQ(c["outfolder"], "watch/done");
  EXPECT_NE(log.find("infolder: /etc is in the system folder /etc"), std::string::npos) << log;
}

TEST(WatchFolders, LinksThatLeadOutOfTheFolderAreSkippedAndSaidInTheLog) {
  Root root;
  // elsewhere/ lies beside home/, so a link to it leaves both the watch folder and the watch root.
  std::string in = root.dir + "/home/in", outside = root.dir + "/elsewhere";
  write_file(outside + "/secret.wav", "a recording outside");
  write_file(outside + "/Private/part.wav", "fine");
  write_file(in + "/real.wav", "a recording");
  write_file(in + "/.kept/inner.wav", "a recording kept in a hidden folder");
  fs::create_symlink(outside + "/secret.wav", in + "/leak.wav");
  fs::create_symlink(in + "/.kept/inner.wav", in + "/inner-link.wav");  // leads inside: taken
  // Council has one recording of its own, so it should become a document with one segment;
  // following the leaking link beside it would make two.
  write_file(in + "/Council/a.wav", "fine");
  fs::create_symlink(outside + "/secret.wav", in + "/Council/b-leak.wav");
  // A link to a whole folder: if it were followed, Private would appear as a second document.
  fs::create_directory_symlink(outside + "/Private", in + "/Private");

  testing::internal::CaptureStderr();
  std::string log;
  {
    InProcessServer s(root.options());
    ASSERT_EQ(
        put_watch(s, {{"enabled", true}, {"editorial_mode", true}, {"infolder", in}, {"poll_interval", 1}}).status,
        200);
    // Waits up to 30 seconds for both results: two complete jobs from the loose files and one
    // document ready for review. Both counts are exact, so an extra document, or a third job
    // complete by then, keeps the condition false.
    ASSERT_TRUE(qvt::wait_until(
        [&] {
          json docs = get(s, "/api/editorial/documents");
          int done = 0;
          for (const auto& j : get(s, "/api/jobs")) done += j["status"] == "complete";
          return done == 2 && docs.size() == 1 && docs[0]["status"] == "review";
        },
        std::chrono::seconds(30)));
    json docs = get(s, "/api/editorial/documents");
    EXPECT_EQ(docs[0]["name"], "Council");
    EXPECT_EQ(docs[0]["total_segments"], 1);
    std::set<std::string> taken;
    for (const auto& j : get(s, "/api/jobs")) taken.insert(j["original_filename"].get<std::string>());
    // The inner link is taken under its own name. The hidden file it points to is not listed
    // separately, so .kept itself was not scanned.
    EXPECT_EQ(taken, (std::set<std::string>{"real.wav", "inner-link.wav"}));
  }
  // Read after the server's scope has closed, so the log covers its whole run, shutdown included.
  log = testing::internal::GetCapturedStderr();
  for (const std::string link : {"/leak.wav", "/Council/b-leak.wav", "/Private"}) {
    std::string line = "skipped " + in + link + ": a link that leads out of the watch folder";
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    // When the first and the last occurrence are at the same position, the line is there once,
    // however many scans came across the link.
    EXPECT_EQ(log.find(line), log.rfind(line)) << "said once: " << line;
  }
}

}  // namespace
