// What the window does with a navigation, and which downloads are saved. Plain C++ so that the
// rules can be tested without a display; the WebKit glue in app_window.cc only adapts them.
#pragma once

#include <string>
#include <string_view>

namespace quorvane {

enum class NavigationVerdict {
  show,      // one of the app's own pages
  download,  // a file the page hands out, or a followed link to a server's file
  refuse,
};

struct Navigation {
  std::string_view uri;
  bool new_window = false;    // a pop-up or a link with a target
  bool link_clicked = false;  // a followed link, clicked by the user or by the page's script
  bool known_server = false;  // the page has sent requests to the link's origin
};

NavigationVerdict decide_navigation(const Navigation& nav);

// Whether a download's answer is saved: in-memory objects always; from a server only a file
// (a 2xx answer with an "attachment" disposition), never a page or an error.
bool is_saved_download(std::string_view uri, unsigned status, std::string_view disposition);

// "scheme://host:port" of an http(s) URI, lower-cased, with the scheme's default port left out;
// empty for anything else. Two addresses of one server give the same origin.
std::string http_origin(std::string_view uri);

// True when `uri` belongs to the app's own pages (the app scheme on host "localhost").
bool is_app_uri(std::string_view uri);

}  // namespace quorvane
