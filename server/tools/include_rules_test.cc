// The include rules on small trees: a clean one with every layer, and each rule broken once.
#include "tools/include_rules.hh"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using qv::includes::Sources;

std::string includes(std::initializer_list<const char*> names) {
  std::string out = "// a fixture\n#include <string>\n";
  for (const char* n : names) out += std::string("#include \"") + n + "\"\n";
  return out;
}

// Every layer, a domain with a sub-folder, pipeline's own relative includes, and the free files.
Sources clean_tree() {
  // Between domains the tree holds two links, speakers → jobs and editorial → speakers, and
  // nothing leads back. The loop test closes a circle by adding one include to them and spells out
  // line numbers, so a new include here, or another order within a file, can change what it
  // expects.
  return {
      {"main.cc", includes({"app/app.hh", "jobs/jobs_repo.hh"})},
      {"app/app.hh", includes({"jobs/jobs_repo.hh", "speakers/speakers.hh", "http/router.hh", "pipeline/pipeline.hh"})},
      {"app/demo.cc", includes({"app/app.hh", "editorial/editorial.hh"})},
      {"core/json.hh", ""},
      {"core/clock.cc", includes({"core/json.hh"})},
      {"db/database.hh", includes({"core/json.hh"})},
      {"http/router.hh", includes({"core/json.hh"})},
      {"http/router.cc", includes({"http/router.hh", "db/database.hh"})},
      {"ws/hub.hh", includes({"core/json.hh"})},
      {"pipeline/pipeline.hh", ""},
      {"pipeline/media.cc", includes({"pipeline.hh"})},
      {"pipeline/tests/media_test.cc", includes({"pipeline.hh", "core/json.hh"})},
      {"jobs/jobs.hh", includes({"core/json.hh"})},
      {"jobs/jobs_repo.hh", includes({"jobs/jobs.hh", "db/database.hh"})},
      {"jobs/jobs_repo.cc", includes({"jobs/jobs_repo.hh", "pipeline/pipeline.hh"})},
      {"speakers/speakers.hh", ""},
      {"speakers/service.cc", includes({"speakers/speakers.hh", "jobs/jobs.hh", "http/router.hh", "ws/hub.hh"})},
      {"editorial/editorial.hh", ""},
      {"editorial/marks/marks.cc", includes({"editorial/editorial.hh", "speakers/speakers.hh"})},
      {"tests/support.hh", includes({"app/app.hh", "jobs/jobs_repo.hh"})},
      {"tools/tool.cc", includes({"tests/support.hh"})},
  };
}

// One line per violation, in the order check returns them; an empty string means that no rule is
// broken.
std::string rules_of(const Sources& tree) {
  std::string out;
  for (const auto& v : qv::includes::check(tree))
    out += v.include.file + ":" + std::to_string(v.include.line) + " " + v.include.text + ": " + v.rule + "\n";
  return out;
}

TEST(IncludeRules, HoldOnACleanTree) {
  Sources tree = clean_tree();
  EXPECT_EQ(rules_of(tree), "");
  // Every quoted include of the fixture was resolved, pipeline's bare names included.
  size_t quoted = 0;
  // Counts the quoted includes by plain text search, apart from the code under test. Equal counts
  // show that the empty result above does not come from includes dropped for want of a matching
  // file.
  for (const auto& [file, text] : tree)
    for (size_t at = text.find("#include \""); at != std::string::npos; at = text.find("#include \"", at + 1)) ++quoted;
  EXPECT_EQ(qv::includes::includes_of(tree).size(), quoted);
}

// From pipeline/tests/, util.hh is found beside the including file and media.hh in the folder
// above; a path with ../ is reduced to core/y.hh. missing.hh matches no file and yields no entry.
// The expected order goes by file path, then by line, not by the order the tree is written in
// here.
TEST(IncludeRules, ResolveBesideTheFileThenAbove) {
  Sources tree = {
      {"pipeline/media.cc", includes({"media.hh", "tests/util.hh", "missing.hh"})},
      {"pipeline/media.hh", ""},
      {"pipeline/tests/util.hh", ""},
      {"pipeline/tests/a_test.cc", includes({"util.hh", "media.hh"})},
      {"jobs/x.cc", includes({"../core/y.hh"})},
      {"core/y.hh", ""},
  };
  std::vector<std::string> got;
  for (const auto& i : qv::includes::includes_of(tree)) got.push_back(i.file + " → " + i.target);
  EXPECT_EQ(got, (std::vector<std::string>{
                     "jobs/x.cc → core/y.hh",
                     "pipeline/media.cc → pipeline/media.hh",
                     "pipeline/media.cc → pipeline/tests/util.hh",
                     "pipeline/tests/a_test.cc → pipeline/tests/util.hh",
                     "pipeline/tests/a_test.cc → pipeline/media.hh",
                 }));
}

// One include added to one file of the clean tree. The text in what also becomes the test's name,
// so it must stay distinct from the others once spaces and punctuation have turned into
// underscores.
struct Case {
  const char* what;
  const char* file;
  const char* include;
  const char* rule;  // empty: allowed
};

// Named by what it shows, in CTest's list as in failures.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class EachRule : public testing::TestWithParam<Case> {};

TEST_P(EachRule, OnceInACleanTree) {
  const Case& c = GetParam();
  Sources tree = clean_tree();
  tree[c.file] += includes({c.include});
  const int line = int(std::count(tree[c.file].begin(), tree[c.file].end(), '\n'));
  auto found = qv::includes::check(tree);
  if (!*c.rule) {
    EXPECT_EQ(rules_of(tree), "");
    return;
  }
  // An ASSERT, because the lines below read found[0] and must not run on an empty result.
  ASSERT_EQ(found.size(), 1u) << rules_of(tree);
  EXPECT_EQ(found[0].include.file, c.file);
  EXPECT_EQ(found[0].include.line, line);
  EXPECT_EQ(found[0].include.text, c.include);
  EXPECT_EQ(found[0].rule, c.rule);
}

// The cases with an empty rule mark where a ban ends: jobs/jobs_repo.hh is closed to speakers but
// open to app/, and pipeline's tests may include what pipeline's own sources may not.
INSTANTIATE_TEST_SUITE_P(
    Cases, EachRule,
    testing::Values(
        Case{"core includes http", "core/clock.cc", "http/router.hh", "includes upwards, from core/ into http/"},
        Case{"db includes a domain's face", "db/database.hh", "jobs/jobs.hh",
             "includes upwards, from db/ into the jobs domain"},
        Case{"http includes the composition", "http/router.cc", "app/app.hh",
             "includes upwards, from http/ into the composition (app/)"},
        Case{"a domain includes the composition", "jobs/jobs_repo.cc", "app/app.hh",
             "includes upwards, from the jobs domain into the composition (app/)"},
        Case{"pipeline includes core", "pipeline/media.cc", "core/json.hh",
             "pipeline/ is a library of its own and includes nothing else of the server"},
        Case{"http includes pipeline", "http/router.hh", "pipeline/pipeline.hh",
             "only the domains and the composition use pipeline/, a library of its own"},
        Case{"a domain reaches inside another", "speakers/service.cc", "jobs/jobs_repo.hh",
             "reaches inside the jobs domain: another domain includes only its face jobs/jobs.hh"},
        Case{"a domain's sub-folder reaches inside another", "editorial/marks/marks.cc", "jobs/jobs_repo.hh",
             "reaches inside the jobs domain: another domain includes only its face jobs/jobs.hh"},
        Case{"a domain includes a test", "jobs/jobs_repo.cc", "tests/support.hh",
             "includes a test, a tool or the entry point, which nothing may include"},
        Case{"a domain includes its own inside", "jobs/jobs_repo.cc", "jobs/jobs.hh", ""},
        Case{"the composition includes a domain's inside", "app/demo.cc", "jobs/jobs_repo.hh", ""},
        Case{"sideways between http and ws", "http/router.cc", "ws/hub.hh", ""},
        Case{"a test includes anything", "tests/support.hh", "speakers/service.cc", ""},
        Case{"pipeline's tests include anything", "pipeline/tests/media_test.cc", "jobs/jobs_repo.hh", ""}),
    [](const testing::TestParamInfo<Case>& info) {
      // GoogleTest takes only letters, digits and underscores here, so "a domain's sub-folder"
      // becomes a_domain_s_sub_folder. The cast is needed because isalnum is undefined for a
      // negative char.
      std::string name;
      for (const char* p = info.param.what; *p; ++p) name += std::isalnum((unsigned char)*p) ? *p : '_';
      return name;
    });

TEST(IncludeRules, NameEveryIncludeOfALoopBetweenDomains) {
  Sources tree = clean_tree();
  // speakers/service.cc already includes jobs' face; jobs through speakers' face closes a loop.
  tree["jobs/jobs_repo.cc"] += includes({"speakers/speakers.hh"});
  EXPECT_EQ(rules_of(tree),
            "jobs/jobs_repo.cc:7 speakers/speakers.hh: domains include each other: jobs → speakers → jobs\n"
            "speakers/service.cc:4 jobs/jobs.hh: domains include each other: speakers → jobs → speakers\n");

  // Round three domains; editorial → speakers (from marks.cc) lies on it too.
  tree = clean_tree();
  // jobs → editorial is the one link still lacking for a circle of three. jobs.hh had three lines,
  // so the new include is its sixth.
  tree["jobs/jobs.hh"] += includes({"editorial/editorial.hh"});
  EXPECT_EQ(rules_of(tree),
            "editorial/marks/marks.cc:4 speakers/speakers.hh: domains include each other: editorial → speakers → "
            "jobs → editorial\n"
            "jobs/jobs.hh:6 editorial/editorial.hh: domains include each other: jobs → editorial → speakers → jobs\n"
            "speakers/service.cc:4 jobs/jobs.hh: domains include each other: speakers → jobs → editorial → "
            "speakers\n");
}

TEST(IncludeRules, RunReadsATreeFromDiskAndNamesEachOffence) {
  namespace fs = std::filesystem;
  // The process id keeps runs going on at the same time out of each other's folder.
  fs::path root = fs::temp_directory_path() / ("qv-include-rules-" + std::to_string(getpid()));
  fs::remove_all(root);
  // Parent folders come first, as ofstream does not create them. The stream is a temporary that
  // closes at the end of its statement, so the text is written out before run reads the tree.
  auto write = [&](const std::string& path, const std::string& text) {
    fs::create_directories((root / path).parent_path());
    std::ofstream(root / path) << text;
  };
  for (const auto& [path, text] : clean_tree()) write(path, text);
  write(".git/hooks/x.hh", includes({"app/app.hh"}));  // hidden: not read
  write("jobs/notes.txt", includes({"app/app.hh"}));   // not a source

  std::ostringstream out;
  // The result is 0 when the rules hold, 1 when an offence is named and 2 when the root cannot be
  // read. Silence here also shows that jobs/notes.txt was skipped, since a jobs source may not
  // include app/app.hh.
  EXPECT_EQ(qv::includes::run(root.string(), out), 0);
  EXPECT_EQ(out.str(), "");

  write("core/clock.cc", includes({"core/json.hh", "http/router.hh"}));
  out.str("");
  EXPECT_EQ(qv::includes::run(root.string(), out), 1);
  EXPECT_EQ(out.str(), "core/clock.cc:4: #include \"http/router.hh\": includes upwards, from core/ into http/\n");

  fs::remove_all(root);
  out.str("");
  EXPECT_EQ(qv::includes::run(root.string(), out), 2);
  EXPECT_NE(out.str().find("cannot read"), std::string::npos) << out.str();
}

}  // namespace
