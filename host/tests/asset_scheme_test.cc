#include "asset_scheme.hh"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace quorvane {
namespace {

// A small table of our own, so that every fallback has an entry to find.
class AssetSchemeTest : public ::testing::Test {
 protected:
  void add(const char* path, const std::string& body) {
    std::string& packed = storage_.emplace_back(BrotliEncoderMaxCompressedSize(body.size()) + 16, '\0');
    size_t size = packed.size();
    ASSERT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, body.size(),
                                      reinterpret_cast<const uint8_t*>(body.data()), &size,
                                      reinterpret_cast<uint8_t*>(packed.data())));
    packed.resize(size);
    table_.push_back({path, reinterpret_cast<const unsigned char*>(packed.data()), packed.size()});
  }
  void SetUp() override {
    add("/index.html", "<!doctype html><title>start</title>");
    add("/about.html", "about page");
    add("/guide/index.html", "guide page");
    add("/assets/app-1a2b.js", "console.log(1)");
    add("/assets/app-1a2b.css", "body{}");
    add("/logo.svg", "<svg/>");
    add("/caf\xC3\xA9.html", "accented");
    add("/notes.txt", "plain");
  }
  std::deque<std::string> storage_;  // stable addresses for the entries' bytes
  std::vector<Asset> table_;
};

TEST_F(AssetSchemeTest, ResolvesPathsWithTheirFallbacks) {
  struct Case {
    const char* request;
    const char* entry;
    const char* body;
    const char* type;
  } cases[] = {
      {"", "/index.html", "<!doctype html><title>start</title>", "text/html"},
      {"/", "/index.html", "<!doctype html><title>start</title>", "text/html"},
      {"/index.html", "/index.html", "<!doctype html><title>start</title>", "text/html"},
      {"/about", "/about.html", "about page", "text/html"},        // name + ".html"
      {"/guide", "/guide/index.html", "guide page", "text/html"},  // name + "/index.html"
      {"/assets/app-1a2b.js", "/assets/app-1a2b.js", "console.log(1)", "text/javascript"},
      {"/assets/app-1a2b.css", "/assets/app-1a2b.css", "body{}", "text/css"},
      {"/logo.svg", "/logo.svg", "<svg/>", "image/svg+xml"},
      {"/notes.txt", "/notes.txt", "plain", "application/octet-stream"},
      {"/caf%C3%A9", "/caf\xC3\xA9.html", "accented", "text/html"},  // decoded before lookup
      {"/%61bout", "/about.html", "about page", "text/html"},
      // Not in the table: the start page, as HTML, never an error.
      {"/assets/index-missing.js", "/index.html", "<!doctype html><title>start</title>", "text/html"},
      {"/results/abc", "/index.html", "<!doctype html><title>start</title>", "text/html"},
      {"/caf%E9", "/index.html", "<!doctype html><title>start</title>", "text/html"},  // Latin-1, malformed
      {"/about%", "/index.html", "<!doctype html><title>start</title>", "text/html"},
      // One leading "/" is the path's own; a second one is part of the name, which no entry has.
      {"//logo.svg", "/index.html", "<!doctype html><title>start</title>", "text/html"},
      {"/%2Flogo.svg", "/index.html", "<!doctype html><title>start</title>", "text/html"},
      {"//", "/index.html", "<!doctype html><title>start</title>", "text/html"},
      {"//about", "/index.html", "<!doctype html><title>start</title>", "text/html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    auto served = serve_asset(table_, c.request);
    ASSERT_TRUE(served);
    EXPECT_STREQ(served->entry->path, c.entry);
    EXPECT_EQ(served->body, c.body);
    EXPECT_EQ(served->content_type, c.type);
  }
}

TEST_F(AssetSchemeTest, NamesComeFromTheDecodedPath) {
  EXPECT_EQ(asset_name_for_path(""), "index.html");
  EXPECT_EQ(asset_name_for_path("/"), "");
  EXPECT_EQ(asset_name_for_path("/a/b"), "a/b");
  EXPECT_EQ(asset_name_for_path("//a"), "/a");  // only one "/" is removed
  EXPECT_EQ(asset_name_for_path("/%2Fa"), "/a");
  EXPECT_EQ(asset_name_for_path("/a%20b"), "a b");
}

TEST(PercentDecode, ReplacesMalformedUtf8AndKeepsStrayPercents) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"%E2%82%AC", "\xE2\x82\xAC"},  // valid three-byte sequence
      {"%FFa",
       "\xEF\xBF\xBD"
       "a"},  // never valid in UTF-8
      {"%E2%82x",
       "\xEF\xBF\xBD"
       "x"},                                                                 // truncated: one replacement
      {"%C0%AF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                // overlong "/" must not become "/"
      {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                 // surrogate
      {"%F4%90%80%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {"\xC3\xA9", "\xC3\xA9"},                                              // raw UTF-8 passes through
      {"100%", "100%"},
      {"%zz%4", "%zz%4"},
      {"%2e%2E", ".."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(percent_decode_lossy(c.in), c.out);
  }
}

TEST_F(AssetSchemeTest, TraversalNamesOnlyReachTheTable) {
  // The table is the only store: a climbing path cannot reach the file system.
  for (const char* p : {"/../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "/assets/../logo.svg"}) {
    SCOPED_TRACE(p);
    auto served = serve_asset(table_, p);
    ASSERT_TRUE(served);
    EXPECT_STREQ(served->entry->path, "/index.html");
  }
}

TEST(AssetSchemeFailures, NoStartPageOrBrokenEntryGivesNothing) {
  const unsigned char garbage[] = {0xFF, 0x00, 0x13, 0x37};
  const Asset only_logo[] = {{"/logo.svg", garbage, sizeof garbage}};
  EXPECT_EQ(resolve_asset(only_logo, "results/abc"), nullptr);
  EXPECT_FALSE(serve_asset(only_logo, "/results/abc"));
  EXPECT_FALSE(decompress_asset(only_logo[0]));
  EXPECT_FALSE(serve_asset(only_logo, "/logo.svg"));  // a corrupt entry is not served as empty
}

}  // namespace
}  // namespace quorvane
