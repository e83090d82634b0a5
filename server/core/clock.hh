// Wall-clock time as stored and sent.
#pragma once

#include <string>

namespace qv {

// Current time as ISO 8601 UTC text, e.g. 2026-05-01T12:00:00Z.
std::string now_iso8601();

// Today's date on the server's own clock, e.g. 2026-05-01.
std::string local_date();

}  // namespace qv
