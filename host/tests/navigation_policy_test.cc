#include "navigation_policy.hh"

#include <gtest/gtest.h>

#include <string>

namespace quorvane {
namespace {

TEST(NavigationPolicy, TheWindowShowsOnlyTheAppAndLetsFilesThrough) {
  using V = NavigationVerdict;
  struct Case {
    const char* uri;
    bool new_window;
    bool link;
    V verdict;
  } cases[] = {
      {"quorvane://localhost/index.html", false, false, V::show},
      {"QUORVANE://localhost/results/abc", false, true, V::show},
      {"quorvane://elsewhere/index.html", false, true, V::refuse},
      {"quorvane://localhost/index.html", true, true, V::refuse},  // no second window
      {"blob:quorvane://localhost/0c9f", false, true, V::download},
      {"data:text/plain,hi", true, false, V::download},
      // A followed link to a server: asked, and its answer decides.
      {"http://192.168.1.5:8765/api/jobs/j1/download/a.srt", false, true, V::ask},
      {"HTTPS://transcribe.example/api/documents/d1/captions/vtt", false, true, V::ask},
      // Anything else that would take the window away is refused without asking.
      {"http://192.168.1.5:8765/api/jobs/j1/download/a.srt", true, true, V::refuse},  // target=_blank
      {"http://192.168.1.5:8765/", false, false, V::refuse},  // location.href, a form
      {"file:///etc/hostname", false, true, V::refuse},       // a link, or a dropped file
      {"ftp://files.example/a.srt", false, true, V::refuse},
      {"", false, true, V::refuse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(decide_navigation({c.uri, c.new_window, c.link}), c.verdict);
  }
}

TEST(NavigationPolicy, OnlyAServersFileIsTakenFromAnotherOrigin) {
  using V = ResponseVerdict;
  const char* server = "http://127.0.0.1:8765/api/jobs/j1/download/a.srt";
  struct Case {
    const char* uri;
    unsigned status;
    const char* disposition;
    V verdict;
  } cases[] = {
      {"quorvane://localhost/index.html", 200, "", V::show},
      {server, 200, "attachment", V::download},
      {server, 206, "Attachment", V::download},
      {server, 200, "", V::refuse},        // a page, or JSON
      {server, 200, "inline", V::refuse},
      {server, 404, "attachment", V::refuse},  // an error is never saved as the file
      {server, 500, "", V::refuse},
      {server, 302, "attachment", V::refuse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.uri) + " " + std::to_string(c.status) + " " + c.disposition);
    EXPECT_EQ(decide_response(c.uri, c.status, c.disposition), c.verdict);
  }
}

}  // namespace
}  // namespace quorvane
