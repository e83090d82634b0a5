// Which data folders the demo is made in, and what becomes of a folder it was cut off in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/demo/folder.hh"
#include "app/demo/media.hh"
#include "support.hh"

namespace {

namespace fs = std::filesystem;
using qv::demo::Folder;

// Builds a data folder in each state named in the table, then checks what inspect_folder calls it
// and whether prepare_folder will use it. A folder that is accepted is followed on through
// mark_complete, while a refused one must still hold its database. A second test pins how
// filter_value escapes text for a filter graph.
void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

TEST(DemoFolder, OnlyAnEmptyFolderOrOneTheDemoBeganInIsMadeInto) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> fill;
    Folder found;
    bool made;
  };
  const std::vector<Case> cases = {
      {"absent", [](const std::string& d) { fs::remove(d); }, Folder::fresh, true},
      {"empty", [](const std::string&) {}, Folder::fresh, true},
      {"the user's own data", [](const std::string& d) { write(d + "/quorvane.db", "mine"); }, Folder::own_data, false},
      {"a demo begun",
       [](const std::string& d) {
         write(d + "/demo.json", R"({"state":"begun"})");
         write(d + "/quorvane.db", "half");
         fs::create_directories(d + "/jobs/x");
       },
       Folder::unfinished, true},
      {"a mark cut off while written",
       [](const std::string& d) {
         write(d + "/demo.json", R"({"sta)");
         write(d + "/quorvane.db", "half");
       },
       Folder::unfinished, true},
      {"a complete demo",
       [](const std::string& d) {
         write(d + "/demo.json", R"({"state":"complete"})");
         write(d + "/quorvane.db", "whole");
       },
       Folder::complete, false},
  };
  for (const auto& c : cases) {
    std::string dir = qvt::make_temp_dir() + "/data";
    fs::create_directories(dir);
    // Runs after the folder is made, so the absent case deletes it again; fs::remove can do so
    // because the folder is still empty.
    c.fill(dir);
    // Inspection has to come first: prepare_folder leaves an accepted folder holding just the
    // mark, which inspect_folder calls unfinished.
    EXPECT_EQ(qv::demo::inspect_folder(dir), c.found) << c.what;
    EXPECT_EQ(qv::demo::prepare_folder(dir), c.made) << c.what;
    if (c.made) {
      // Begun afresh: nothing of an earlier attempt is left, and the mark is the first thing written.
      std::vector<std::string> left;
      for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename());
      EXPECT_EQ(left, std::vector<std::string>{"demo.json"}) << c.what;
      EXPECT_EQ(qv::demo::inspect_folder(dir), Folder::unfinished) << c.what;
      qv::demo::mark_complete(dir, 42);
      EXPECT_EQ(qv::demo::inspect_folder(dir), Folder::complete) << c.what;
    } else {
      EXPECT_TRUE(fs::exists(dir + "/quorvane.db")) << c.what;
    }
    qvt::remove_dir(fs::path(dir).parent_path());
  }
}

TEST(DemoMedia, FilterValuesSurviveTheGraphsEscapes) {
  EXPECT_EQ(qv::demo::filter_value("/tmp/a b/t.txt"), "/tmp/a b/t.txt");
  EXPECT_EQ(qv::demo::filter_value("between(t,1,2)"), "between(t\\,1\\,2)");
  // The quote and colon are escaped at two levels. First it's: becomes it\'s\:, then the graph
  // level doubles each backslash and escapes the quote, giving it\\\'s\\:. Brackets and semicolon
  // matter only to the graph and get one backslash.
  EXPECT_EQ(qv::demo::filter_value("/d/it's: [x];y"), "/d/it\\\\\\'s\\\\: \\[x\\]\\;y");
}

}  // namespace
