// Which browser origins may talk to the server.
#pragma once

#include <string>
#include <vector>

namespace qv {

// The desktop client's own origin and loopback pages are always allowed; `extra` holds the
// origins given with --allow-origin (compared exactly, without a trailing slash).
bool origin_allowed(const std::string& origin, const std::vector<std::string>& extra);

// Whether a request's Host header names this server: an IP literal, localhost, a name in
// `hosts` (--allow-host) or the host of one of `origins` (--allow-origin). Any other name may be
// a foreign site's, made to resolve to this machine (DNS rebinding).
bool host_allowed(const std::string& host_header, const std::vector<std::string>& hosts,
                  const std::vector<std::string>& origins);

// True for http(s)://localhost, 127.x.x.x and [::1], with or without a port.
bool is_loopback_origin(const std::string& origin);

}  // namespace qv
