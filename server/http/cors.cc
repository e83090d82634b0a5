/*
 * Judges a request's Origin and Host values against fixed rules and configured lists.
 * origin_allowed tries one fixed origin, then loopback origins, then the extra list; host_allowed
 * accepts localhost and IP literals before it compares names. Both work on plain strings and keep
 * no state between calls. Text that does not parse is refused rather than repaired.
 */
#include "http/cors.hh"

#include <gio/gio.h>

#include <cctype>

namespace qv {
namespace {

bool all_digits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

bool is_127_address(const std::string& host) {
  int parts = 0;
  size_t pos = 0;
  while (pos <= host.size()) {
    size_t dot = host.find('.', pos);
    std::string part = host.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
    // The digit and length checks come first: they keep std::stoi from throwing on an empty,
    // non-numeric or oversized part.
    if (!all_digits(part) || part.size() > 3 || std::stoi(part) > 255) return false;
    if (parts == 0 && std::stoi(part) != 127) return false;
    ++parts;
    if (dot == std::string::npos) break;
    pos = dot + 1;
  }
  return parts == 4;
}

}  // namespace

bool is_loopback_origin(const std::string& origin) {
  std::string rest;
  if (origin.rfind("http://", 0) == 0)
    rest = origin.substr(7);
  else if (origin.rfind("https://", 0) == 0)
    rest = origin.substr(8);
  else
    return false;

  std::string host, port;
  if (!rest.empty() && rest[0] == '[') {
    size_t close = rest.find(']');
    if (close == std::string::npos) return false;
    host = rest.substr(0, close + 1);
    std::string tail = rest.substr(close + 1);
    if (!tail.empty()) {
      if (tail[0] != ':') return false;
      port = tail.substr(1);
      if (!all_digits(port)) return false;
    }
  } else {
    size_t colon = rest.find(':');
    host = rest.substr(0, colon);
    if (colon != std::string::npos) {
      port = rest.substr(colon + 1);
      if (!all_digits(port)) return false;
    }
  }
  if (port.size() > 5) return false;
  if (host == "localhost" || host == "[::1]") return true;
  return is_127_address(host);
}

namespace {

// The host of "name", "name:port", "[v6]" or "[v6]:port", lower-cased; empty when malformed.
std::string host_part(std::string s) {
  std::string host;
  if (!s.empty() && s[0] == '[') {
    size_t close = s.find(']');
    if (close == std::string::npos) return "";
    host = s.substr(0, close + 1);
    s = s.substr(close + 1);
  } else {
    size_t colon = s.find(':');
    host = s.substr(0, colon);
    s = colon == std::string::npos ? "" : s.substr(colon);
  }
  // After the host there may be nothing, or a colon with at least one digit: "localhost:" and
  // "[::1]x" both come out empty.
  if (!s.empty() && (s[0] != ':' || !all_digits(s.substr(1)))) return "";
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return host;
}

}  // namespace

bool host_allowed(const std::string& header, const std::vector<std::string>& hosts,
                  const std::vector<std::string>& origins) {
  std::string host = host_part(header);
  if (host.empty()) return false;
  if (host == "localhost") return true;
  std::string bare = host.front() == '[' ? host.substr(1, host.size() - 2) : host;
  // A bare IPv6 literal is no Host header: it needs its brackets.
  if (g_hostname_is_ip_address(bare.c_str())) return host.front() == '[' || bare.find(':') == std::string::npos;
  // Entries go through host_part as well, so "Example.com:443" allows example.com on any port. A
  // malformed entry gives an empty string, which cannot equal the non-empty host.
  for (const auto& h : hosts)
    if (host_part(h) == host) return true;
  for (const auto& o : origins) {
    size_t scheme = o.find("://");
    if (scheme == std::string::npos) continue;
    std::string rest = o.substr(scheme + 3);
    if (host_part(rest.substr(0, rest.find('/'))) == host) return true;
  }
  return false;
}

bool origin_allowed(const std::string& origin, const std::vector<std::string>& extra) {
  if (origin == "quorvane://localhost") return true;
  if (is_loopback_origin(origin)) return true;
  for (const auto& o : extra) {
    std::string want = o;
    while (!want.empty() && want.back() == '/') want.pop_back();
    // An entry made only of slashes has shrunk to nothing by now; skipping it keeps it from
    // matching an empty origin.
    if (!want.empty() && origin == want) return true;
  }
  return false;
}

}  // namespace qv
