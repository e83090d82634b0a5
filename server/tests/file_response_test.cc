// The file responder behind a bare router: a file on disk and one made in memory, whole, in a
// byte range or past its end, revalidated by ETag, and sent as a download under a safe name.
#include "http/file_response.hh"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "router_server.hh"
#include "support.hh"

namespace {

using qv::Request;
using qv::Response;

// Byte i is 'a' + i % 26, so byte 100 is 'w' (100 % 26 = 22) and byte 990 is 'c' (990 % 26 = 2).
// Because neighbouring positions differ, a range served from a slightly wrong offset gives a body
// that does not match.
std::string clip() {
  std::string out;
  for (int i = 0; i < 1000; ++i) out.push_back(char('a' + i % 26));
  return out;
}

// The routes answering from a folder of fixtures.
class FileResponder : public testing::Test {
 protected:
  // Runs once for the suite, so the tests share this folder, router and server. A test that writes
  // must use a file name of its own, as the changing.txt test does, or it would alter what other
  // tests read.
  static void SetUpTestSuite() {
    dir_ = new std::string(qvt::make_temp_dir());
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before a request can read it. Nothing is captured because dir_ is static.
    auto write = [](const std::string& name, const std::string& text) {
      std::ofstream(*dir_ + "/" + name, std::ios::binary) << text;
    };
    write("clip.webm", clip());
    write("Séance #1.txt", "minutes");
    write("empty.bin", "");
    write("data.bin", "xyz");
    std::filesystem::create_directory(*dir_ + "/folder");
    router_ = new qv::Router;
    // The handlers read dir_ while answering, so the string has to outlive the server. The name
    // arrives percent-decoded: S%C3%A9ance%20%231.txt in a download request finds the file written
    // above as Séance #1.txt.
    router_->add("GET", "/file/{name}", [](Request& q, Response& a) { a.send_file(*dir_ + "/" + q.param("name")); });
    router_->add("GET", "/typed/{name}", [](Request& q, Response& a) {
      a.send_file(*dir_ + "/" + q.param("name"), {.content_type = "video/webm"});
    });
    router_->add("GET", "/download/{name}",
                 [](Request& q, Response& a) { a.send_attachment(*dir_ + "/" + q.param("name"), q.param("name")); });
    router_->add("GET", "/made/{name}", [](Request& q, Response& a) {
      a.send_attachment_text(q.param("name"), "WEBVTT\n\n" + q.param("name"));
    });
    server_ = new qvt::RouterServer(*router_);
  }
  // Undoes the set-up in reverse: the server goes first, since its handlers use the router and the
  // folder, and dir_ is freed only after remove_dir has read it.
  static void TearDownTestSuite() {
    delete server_;
    delete router_;
    qvt::remove_dir(*dir_);
    delete dir_;
  }

  static qvt::Response get(const std::string& path, const std::map<std::string, std::string>& headers = {},
                           const char* method = "GET") {
    return qvt::request(server_->port(), method, path, headers);
  }

  static std::string* dir_;
  static qv::Router* router_;
  static qvt::RouterServer* server_;
};

std::string* FileResponder::dir_ = nullptr;
qv::Router* FileResponder::router_ = nullptr;
qvt::RouterServer* FileResponder::server_ = nullptr;

// One request and its expected answer. Status and body are compared exactly, but of the headers
// only those in expect are looked at. method comes last with a default so that rows for GET can
// leave it out.
struct Case {
  const char* what;
  std::string path;
  std::map<std::string, std::string> headers;  // "{etag}": the ETag of a plain GET of the path
  int status;
  std::string body;
  std::map<std::string, std::string> expect;  // response headers; "" for one that must be absent
  const char* method = "GET";
};

TEST_F(FileResponder, AnswersEachCase) {
  const std::string whole = clip();
  const std::string range_past = R"j({"detail":"Requested range lies past the end of the file (1000 bytes)"})j";
  // The 8 bytes of "WEBVTT" with its two line ends plus the 11 of the name make 19, the size the
  // last row expects in its message.
  const std::string made = "WEBVTT\n\nCouncil.vtt";
  // Both ends of a byte range are inclusive and count from 0: 100-199 is 100 bytes, -10 means the
  // last ten (990-999), and 900-5000 is cut to 900-999. Position 1000 is one past the last byte,
  // 999, hence the 416. When a row has both headers, a matching If-None-Match wins over the range.
  const std::vector<Case> cases = {
      {"whole file",
       "/file/clip.webm",
       {},
       200,
       whole,
       {{"content-type", "video/webm"},
        {"content-length", "1000"},
        {"accept-ranges", "bytes"},
        {"content-range", ""},
        {"content-disposition", ""}}},
      {"bytes=a-b",
       "/file/clip.webm",
       {{"Range", "bytes=100-199"}},
       206,
       whole.substr(100, 100),
       {{"content-range", "bytes 100-199/1000"}, {"content-length", "100"}, {"content-type", "video/webm"}}},
      {"bytes=a-",
       "/file/clip.webm",
       {{"Range", "bytes=990-"}},
       206,
       whole.substr(990),
       {{"content-range", "bytes 990-999/1000"}}},
      {"bytes=-n",
       "/file/clip.webm",
       {{"Range", "bytes=-10"}},
       206,
       whole.substr(990),
       {{"content-range", "bytes 990-999/1000"}}},
      {"a range running past the end is cut at it",
       "/file/clip.webm",
       {{"Range", "bytes=900-5000"}},
       206,
       whole.substr(900),
       {{"content-range", "bytes 900-999/1000"}}},
      {"a range past the end",
       "/file/clip.webm",
       {{"Range", "bytes=1000-"}},
       416,
       range_past,
       {{"content-range", "bytes */1000"}, {"content-type", "application/json"}}},
      {"several ranges: the whole file", "/file/clip.webm", {{"Range", "bytes=0-1,5-6"}}, 200, whole, {}},
      {"If-Range of another version: the whole file",
       "/file/clip.webm",
       {{"Range", "bytes=0-9"}, {"If-Range", "\"other\""}},
       200,
       whole,
       {}},
      {"If-Range of this version",
       "/file/clip.webm",
       {{"Range", "bytes=0-9"}, {"If-Range", "{etag}"}},
       206,
       whole.substr(0, 10),
       {}},
      {"If-None-Match of this version",
       "/file/clip.webm",
       {{"If-None-Match", "{etag}"}},
       304,
       "",
       {{"etag", "{etag}"}, {"accept-ranges", "bytes"}}},
      {"If-None-Match naming it weakly among others",
       "/file/clip.webm",
       {{"If-None-Match", "\"x\", W/{etag}"}},
       304,
       "",
       {}},
      {"If-None-Match *", "/file/clip.webm", {{"If-None-Match", "*"}}, 304, "", {}},
      {"If-None-Match of another version", "/file/clip.webm", {{"If-None-Match", "\"x\""}}, 200, whole, {}},
      {"If-None-Match before a range",
       "/file/clip.webm",
       {{"If-None-Match", "{etag}"}, {"Range", "bytes=0-9"}},
       304,
       "",
       {}},
      {"HEAD", "/file/clip.webm", {}, 200, "", {{"content-length", "1000"}, {"etag", "{etag}"}}, "HEAD"},
      {"HEAD of a range",
       "/file/clip.webm",
       {{"Range", "bytes=0-9"}},
       206,
       "",
       {{"content-length", "10"}, {"content-range", "bytes 0-9/1000"}},
       "HEAD"},
      {"no such file", "/file/none.webm", {}, 404, R"j({"detail":"File not found"})j", {{"etag", ""}}},
      {"a folder", "/file/folder", {}, 404, R"j({"detail":"File not found"})j", {}},
      {"an empty file",
       "/file/empty.bin",
       {},
       200,
       "",
       {{"content-length", "0"}, {"content-type", "application/octet-stream"}}},
      {"a range of an empty file",
       "/file/empty.bin",
       {{"Range", "bytes=0-"}},
       416,
       R"j({"detail":"Requested range lies past the end of the file (0 bytes)"})j",
       {{"content-range", "bytes */0"}}},
      {"the content type given", "/typed/data.bin", {}, 200, "xyz", {{"content-type", "video/webm"}}},
      {"a download under its plain and UTF-8 names",
       "/download/S%C3%A9ance%20%231.txt",
       {},
       200,
       "minutes",
       {{"content-type", "text/plain; charset=utf-8"},
        {"content-disposition", "attachment; filename=\"S__ance #1.txt\"; filename*=UTF-8''S%C3%A9ance%20%231.txt"},
        {"etag", "{etag}"}}},
      {"a made file",
       "/made/Council.vtt",
       {},
       200,
       made,
       {{"content-type", "text/vtt; charset=utf-8"},
        {"content-disposition", "attachment; filename=\"Council.vtt\"; filename*=UTF-8''Council.vtt"},
        {"content-length", std::to_string(made.size())},
        {"accept-ranges", "bytes"},
        {"last-modified", ""}}},
      {"a range of a made file",
       "/made/Council.vtt",
       {{"Range", "bytes=0-5"}},
       206,
       "WEBVTT",
       {{"content-range", "bytes 0-5/" + std::to_string(made.size())}}},
      {"a made file the client holds", "/made/Council.vtt", {{"If-None-Match", "{etag}"}}, 304, "", {}},
      {"a range past the end of a made file",
       "/made/Council.vtt",
       {{"Range", "bytes=100-"}},
       416,
       R"j({"detail":"Requested range lies past the end of the file (19 bytes)"})j",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string etag = get(c.path).header("etag");
    auto fill = [&](std::string v) {
      // Replaces the first {etag} only; 6 is the length of that placeholder. The tag brings its
      // own quotes, so W/{etag} turns into a well-formed weak tag, and text without the
      // placeholder passes unchanged.
      if (size_t at = v.find("{etag}"); at != std::string::npos) v.replace(at, 6, etag);
      return v;
    };
    std::map<std::string, std::string> headers;
    for (const auto& [k, v] : c.headers) headers[k] = fill(v);
    qvt::Response r = get(c.path, headers, c.method);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
    for (const auto& [name, value] : c.expect) {
      // Tested on the raw value before filling, so a tag that came back empty is still compared
      // and not mistaken for a header that must be absent.
      if (value.empty())
        EXPECT_FALSE(r.has_header(name)) << name << ": " << r.header(name);
      else
        EXPECT_EQ(r.header(name), fill(value)) << name;
    }
  }
}

// A client's copy is good exactly as long as the content it was taken from.
TEST_F(FileResponder, TheEntityTagFollowsTheContent) {
  // The two contents are equally long (8 + 5 bytes) and differ in one letter, so a tag built from
  // the size alone would fail here.
  std::string made_a = get("/made/a.vtt").header("etag"), made_b = get("/made/b.vtt").header("etag");
  EXPECT_NE(made_a, made_b);
  EXPECT_EQ(get("/made/a.vtt").header("etag"), made_a);

  std::ofstream(*dir_ + "/changing.txt") << "first";
  std::string before = get("/file/changing.txt").header("etag");
  // Without a tag the request below would send an empty If-None-Match, which names nothing, and
  // its 200 would prove nothing.
  ASSERT_FALSE(before.empty());
  // Longer than the first text, 14 bytes against 5, so the versions differ in size even if both
  // writes fall on the same timestamp.
  std::ofstream(*dir_ + "/changing.txt") << "second version";
  qvt::Response r = get("/file/changing.txt", {{"If-None-Match", before}});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "second version");
  EXPECT_NE(r.header("etag"), before);
}

// The tag asked about is "v1" with its quotes, which belong to it: a bare v1 or one without the
// closing quote does not match. The weak prefix W/ is ignored, blanks and tabs around list items
// are skipped, and empty items match nothing.
TEST(EntityTagMatch, Forms) {
  struct Case {
    const char* header;
    bool names;
  };
  for (const auto& c : std::vector<Case>{
           {"\"v1\"", true},
           {"W/\"v1\"", true},
           {"*", true},
           {" \"a\" ,\t\"v1\" ", true},
           {"\"a\", \"b\"", false},
           {"v1", false},
           {"\"v1", false},
           {"", false},
           {",,", false},
       })
    EXPECT_EQ(qv::names_etag(c.header, "\"v1\""), c.names) << c.header;
}

// No byte of a name can end the quoted plain name or the header: quotes, backslashes and
// control characters become "_" there and are escaped in the UTF-8 name.
TEST(AttachmentName, IsSafeInBothForms) {
  struct Case {
    std::string name, header;
  };
  // The plain name gets one "_" per byte, not per character: 日本 is six bytes in UTF-8, so six
  // underscores, and CR LF gives two. A semicolon or an equals sign may stay inside the quotes but
  // is escaped in the second form.
  for (const auto& c : std::vector<Case>{
           {"minutes.pdf", "attachment; filename=\"minutes.pdf\"; filename*=UTF-8''minutes.pdf"},
           {"a\"b\\c.txt", "attachment; filename=\"a_b_c.txt\"; filename*=UTF-8''a%22b%5Cc.txt"},
           {"x\r\nSet-Cookie: y.txt",
            "attachment; filename=\"x__Set-Cookie: y.txt\"; "
            "filename*=UTF-8''x%0D%0ASet-Cookie%3A%20y.txt"},
           {"a;b=c.txt", "attachment; filename=\"a;b=c.txt\"; filename*=UTF-8''a%3Bb%3Dc.txt"},
           {"日本.srt", "attachment; filename=\"______.srt\"; filename*=UTF-8''%E6%97%A5%E6%9C%AC.srt"},
       })
    EXPECT_EQ(qv::attachment_disposition(c.name), c.header) << c.name;
}

}  // namespace
