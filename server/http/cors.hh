// Which browser origins may talk to the server.
#pragma once

#include <string>
#include <vector>

namespace qv {

// The desktop client's own origin and loopback pages are always allowed; `extra` holds the
// origins given with --allow-origin (compared exactly, without a trailing slash).
bool origin_allowed(const std::string& origin, const std::vector<std::string>& extra);

// True for http(s)://localhost, 127.x.x.x and [::1], with or without a port.
bool is_loopback_origin(const std::string& origin);

}  // namespace qv
