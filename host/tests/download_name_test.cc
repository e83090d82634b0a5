#include "download_name.hh"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quorvane {
namespace {

TEST(DownloadName, ReducesToAPlainFileName) {
  struct Case {
    const char* suggested;
    const char* saved;
  } cases[] = {
      {"transcript.srt", "transcript.srt"},
      {"Meeting minutes 2024-03-01.docx", "Meeting minutes 2024-03-01.docx"},
      {"r\xC3\xA9sum\xC3\xA9.txt", "r\xC3\xA9sum\xC3\xA9.txt"},
      {"../../.bashrc", ".bashrc"},
      {"/etc/passwd", "passwd"},
      {"..\\..\\evil.bat", "evil.bat"},
      {"sub/dir/", "download"},
      {"..", "download"},
      {".", "download"},
      {"", "download"},
      {"   ", "download"},
      {"a\nb\tc\x01.txt", "abc.txt"},
      {"trailing. ", "trailing"},
      {"..hidden", "..hidden"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suggested);
    EXPECT_EQ(plain_download_name(c.suggested), c.saved);
  }
}

TEST(DownloadName, LongNamesKeepTheirExtensionAndWholeCharacters) {
  std::string stem;
  for (int i = 0; i < 200; ++i) stem += "\xC3\xA9";  // 400 bytes of two-byte characters
  const std::string name = plain_download_name(stem + ".json");
  EXPECT_LE(name.size(), 255u);
  EXPECT_EQ(name.substr(name.size() - 5), ".json");
  EXPECT_EQ(name.size() % 2, 1u);  // 125 whole "é" + ".json"
}

TEST(DownloadName, TakenNamesGetANumberBeforeTheExtension) {
  struct Case {
    const char* name;
    std::set<std::string> taken;
    const char* saved;
  } cases[] = {
      {"a.txt", {}, "a.txt"},
      {"a.txt", {"a.txt"}, "a (1).txt"},
      {"a.txt", {"a.txt", "a (1).txt", "a (2).txt"}, "a (3).txt"},
      {"a.txt", {"a.txt", "a (2).txt"}, "a (1).txt"},
      {"README", {"README"}, "README (1)"},
      {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar (1).gz"},
      {".profile", {".profile"}, ".profile (1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unused_download_name(c.name, [&](const std::string& n) { return c.taken.count(n) > 0; }), c.saved);
  }
}

}  // namespace
}  // namespace quorvane
