/*
 * Formats the current second with strftime, in UTC for the timestamp and in the server's zone for
 * the date, so their days can differ around midnight.
 */
#include "core/clock.hh"

#include <ctime>

namespace qv {
namespace {

std::string now_as(const char* format, bool local) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  if (local) {
    localtime_r(&t, &tm);
  } else {
    gmtime_r(&t, &tm);
  }
  char buf[32];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

}  // namespace

std::string now_iso8601() { return now_as("%Y-%m-%dT%H:%M:%SZ", false); }

std::string local_date() { return now_as("%Y-%m-%d", true); }

}  // namespace qv
