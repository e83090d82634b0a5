// /api/speakers/profiles: list, rename, delete, enrol, identify, feedback.
#include "http/server.hh"
#include "http/util.hh"
#include "jobs/voice_match.hh"

namespace qv {

bool route_speakers(Server&, SoupServerMessage*, const std::string&, const std::vector<std::string>& p) {
  if (p.size() < 2 || p[1] != "speakers") return false;
  return false;
}

}  // namespace qv
