#include "navigation_policy.hh"

#include <glib.h>

#include <cstring>
#include <string>

#include "app_context.hh"

namespace quorvane {
namespace {

std::string scheme_of(std::string_view uri) {
  const std::string s(uri);
  const char* scheme = g_uri_peek_scheme(s.c_str());  // lower-cased, or null when there is none
  return scheme ? scheme : "";
}

bool is_http(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

bool is_in_memory(const std::string& scheme) { return scheme == "blob" || scheme == "data"; }

}  // namespace

bool is_app_uri(std::string_view uri) {
  const std::string s(uri);
  GUri* parsed = g_uri_parse(s.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return false;
  const char* host = g_uri_get_host(parsed);
  const bool ours = g_str_equal(g_uri_get_scheme(parsed), kScheme) && host && g_str_equal(host, "localhost");
  g_uri_unref(parsed);
  return ours;
}

std::string http_origin(std::string_view uri) {
  const std::string s(uri);
  GUri* parsed = g_uri_parse(s.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return "";
  std::string origin;
  const std::string scheme = g_uri_get_scheme(parsed);  // GLib lower-cases it
  const char* host = g_uri_get_host(parsed);
  if (is_http(scheme) && host && *host) {
    gchar* lower = g_ascii_strdown(host, -1);
    const bool ipv6 = std::strchr(lower, ':') != nullptr;
    origin = scheme + "://" + (ipv6 ? "[" : "") + lower + (ipv6 ? "]" : "");
    g_free(lower);
    const int port = g_uri_get_port(parsed);
    if (port != -1 && port != (scheme == "http" ? 80 : 443)) origin += ":" + std::to_string(port);
  }
  g_uri_unref(parsed);
  return origin;
}

NavigationVerdict decide_navigation(const Navigation& nav) {
  const std::string scheme = scheme_of(nav.uri);
  if (is_in_memory(scheme)) return NavigationVerdict::download;
  if (nav.new_window) return NavigationVerdict::refuse;
  if (is_app_uri(nav.uri)) return NavigationVerdict::show;
  // A link with a download name to the page's server loses that name in the engine (another
  // origin) and arrives here as a plain followed link. Taken as a download it never unloads the
  // page; its answer then tells a server's file from a page (is_saved_download).
  if (nav.link_clicked && nav.known_server && is_http(scheme)) return NavigationVerdict::download;
  return NavigationVerdict::refuse;
}

bool is_saved_download(std::string_view uri, unsigned status, std::string_view disposition) {
  const std::string scheme = scheme_of(uri);
  if (is_in_memory(scheme)) return true;
  return is_http(scheme) && status >= 200 && status < 300 &&
         g_ascii_strcasecmp(std::string(disposition).c_str(), "attachment") == 0;
}

}  // namespace quorvane
