#include "navigation_policy.hh"

#include <gtest/gtest.h>

#include <string>

namespace quorvane {
namespace {

TEST(NavigationPolicy, TheWindowShowsOnlyTheAppAndLetsFilesThrough) {
  using V = NavigationVerdict;
  const char* file = "http://192.168.1.5:8765/api/jobs/j1/download/a.srt";
  struct Case {
    const char* uri;
    bool new_window;
    bool link;
    bool known_server;
    V verdict;
  } cases[] = {
      {"quorvane://localhost/index.html", false, false, false, V::show},
      {"QUORVANE://localhost/results/abc", false, true, false, V::show},
      {"quorvane://elsewhere/index.html", false, true, false, V::refuse},
      {"quorvane://localhost/index.html", true, true, false, V::refuse},  // no second window
      {"blob:quorvane://localhost/0c9f", false, true, false, V::download},
      {"data:text/plain,hi", true, false, false, V::download},
      // A followed link to the page's server: a download, which its answer may still drop.
      {file, false, true, true, V::download},
      {"HTTPS://transcribe.example/api/documents/d1/captions/vtt", false, true, true, V::download},
      // Anything else that would take the window away is refused without a request.
      {file, false, true, false, V::refuse},                   // a server the page never spoke to
      {file, true, true, true, V::refuse},                     // target=_blank
      {file, false, false, true, V::refuse},                   // location.href, a form
      {"file:///etc/hostname", false, true, true, V::refuse},  // a link, or a dropped file
      {"ftp://files.example/a.srt", false, true, true, V::refuse},
      {"", false, true, true, V::refuse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(decide_navigation({c.uri, c.new_window, c.link, c.known_server}), c.verdict);
  }
}

TEST(NavigationPolicy, OriginsNameAServerOnce) {
  struct Case {
    const char* uri;
    const char* origin;
  } cases[] = {
      {"http://192.168.1.5:8765/api/health", "http://192.168.1.5:8765"},
      {"HTTP://Transcribe.Example:8765/api/jobs?x=1#y", "http://transcribe.example:8765"},
      {"http://transcribe.example:80/api", "http://transcribe.example"},
      {"https://transcribe.example:443/", "https://transcribe.example"},
      {"https://transcribe.example:8443/", "https://transcribe.example:8443"},
      {"http://user:secret@host.example/a", "http://host.example"},
      {"http://[::1]:8765/api/health", "http://[::1]:8765"},
      {"quorvane://localhost/index.html", ""},
      {"blob:http://host.example/0c9f", ""},
      {"not a uri", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(http_origin(c.uri), c.origin);
  }
}

TEST(NavigationPolicy, OnlyFilesAreSaved) {
  const char* server = "http://127.0.0.1:8765/api/jobs/j1/download/a.srt";
  struct Case {
    const char* uri;
    unsigned status;
    const char* disposition;
    bool saved;
  } cases[] = {
      {"blob:quorvane://localhost/0c9f", 200, "", true},  // what the page hands out
      {"data:text/plain,hi", 0, "", true},
      {server, 200, "attachment", true},
      {server, 206, "Attachment", true},
      {"https://transcribe.example/a.vtt", 200, "attachment", true},
      {server, 200, "", false},  // a page, or JSON
      {server, 200, "inline", false},
      {server, 404, "attachment", false},  // an error is never saved as the file
      {server, 500, "", false},
      {server, 302, "attachment", false},
      {"file:///etc/passwd", 200, "attachment", false},
      {"quorvane://localhost/index.html", 200, "attachment", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.uri) + " " + std::to_string(c.status) + " " + c.disposition);
    EXPECT_EQ(is_saved_download(c.uri, c.status, c.disposition), c.saved);
  }
}

}  // namespace
}  // namespace quorvane
