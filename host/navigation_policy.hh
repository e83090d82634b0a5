// What the window does with a navigation and with the answer to one. Plain C++ so that the rules
// can be tested without a display; the WebKit glue in app_window.cc only adapts them.
#pragma once

#include <string_view>

namespace quorvane {

enum class NavigationVerdict {
  show,      // one of the app's own pages
  download,  // an in-memory object the page hands out as a file
  ask,       // a followed link to a server: its answer decides (see decide_response)
  refuse,
};

struct Navigation {
  std::string_view uri;
  bool new_window = false;    // a pop-up or a link with a target
  bool link_clicked = false;  // a followed link, clicked by the user or by the page's script
};

NavigationVerdict decide_navigation(const Navigation& nav);

enum class ResponseVerdict { show, download, refuse };

// The answer to a navigation the window let through: the app's pages are shown; from anywhere
// else only a file (a 2xx answer with an "attachment" disposition) is taken, as a download.
ResponseVerdict decide_response(std::string_view uri, unsigned status, std::string_view disposition);

// True when `uri` belongs to the app's own pages (the app scheme on host "localhost").
bool is_app_uri(std::string_view uri);

}  // namespace quorvane
