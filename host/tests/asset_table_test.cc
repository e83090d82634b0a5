// The compiled-in table against the page build it was generated from.
#include "asset_table.hh"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "asset_scheme.hh"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
const fs::path kDist = QUORVANE_UI_DIST_DIR;

// A file that cannot be opened reads as an empty string, which shows up as a mismatch against any
// non-empty embedded body.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Compares whole paths without fallbacks. serve_asset would answer a missing file with the start
// page and so hide the gap.
const Asset* exact(std::string_view path) {
  for (const Asset& a : asset_table()) {
    if (path == a.path) return &a;
  }
  return nullptr;
}

TEST(AssetTable, HoldsExactlyTheBuiltFilesAndTheirBytes) {
  std::set<std::string> built, embedded;
  for (const auto& e : fs::recursive_directory_iterator(kDist)) {
    // Gives disk files the table's form: assets/a.js below kDist becomes "/assets/a.js".
    if (e.is_regular_file()) built.insert("/" + fs::relative(e.path(), kDist).generic_string());
  }
  for (const Asset& a : asset_table()) {
    // Checked on insertion because the set comparison at the end cannot see duplicates.
    EXPECT_TRUE(embedded.insert(a.path).second) << "duplicate entry " << a.path;
    auto body = decompress_asset(a);
    ASSERT_TRUE(body) << a.path;
    // The leading "/" is cut off because joining an absolute path would replace kDist.
    const std::string on_disk = read(kDist / std::string(a.path).substr(1));
    EXPECT_TRUE(*body == on_disk) << a.path << ": " << body->size() << " bytes embedded, " << on_disk.size()
                                  << " built";
    // The 16 bytes of slack are for tiny files, which compression can enlarge: a 6-byte body may
    // take up to 21.
    EXPECT_LT(a.length, body->size() + 16) << a.path;  // stored compressed, not raw plus overhead
  }
  EXPECT_EQ(embedded, built);
}

TEST(AssetTable, EveryPathTheStartPageRefersToIsAnEntry) {
  auto start = serve_asset(asset_table(), "/");
  ASSERT_TRUE(start);
  ASSERT_STREQ(start->entry->path, "/index.html");
  const std::string& html = start->body;
  EXPECT_NE(html.find("<title>Quorvane</title>"), std::string::npos);

  // The whitespace required before the name keeps attributes such as data-src from matching.
  const std::regex ref(R"re(\s(?:src|href)\s*=\s*["']([^"']+)["'])re");
  std::set<std::string> refs;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), ref); it != std::sregex_iterator(); ++it) {
    refs.insert((*it)[1]);
  }
  // The script, the stylesheet and the icon at least.
  EXPECT_GE(refs.size(), 3u) << html;
  bool script = false, style = false;
  for (std::string r : refs) {
    SCOPED_TRACE(r);
    ASSERT_EQ(r.find("://"), std::string::npos) << "the start page must load nothing from elsewhere";
    // "./assets/a.js" loses its dot and "assets/a.js" gains a slash below, so both become
    // "/assets/a.js".
    if (r.rfind("./", 0) == 0) r.erase(0, 1);
    if (r.front() != '/') r.insert(0, "/");
    const Asset* a = exact(r);
    ASSERT_NE(a, nullptr) << "the start page refers to a file the table lacks";
    script |= content_type_for(a->path) == "text/javascript";
    style |= content_type_for(a->path) == "text/css";
  }
  EXPECT_TRUE(script);
  EXPECT_TRUE(style);
}

}  // namespace
}  // namespace quorvane
