// The face of the speakers domain: stored voice profiles, which learn from every finished job and
// give its result the speakers' names. Another domain that hears voices (an editorial document's
// segments) asks here which stored speakers they are, and teaches a profile a voice it named.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv {

class Database;
class JobsDomain;
class ProfilesRepo;
class Router;
class SpeakerConfig;
class SpeakersService;

// A stored speaker a voice is taken for.
struct KnownSpeaker {
  int64_t profile_id = 0;
  std::string name;
  double similarity = 0;
};

class SpeakersDomain {
 public:
  SpeakersDomain(Router& router, Database& db, JobsDomain& jobs);
  ~SpeakersDomain();

  // Its rules, for the demo and the tests.
  SpeakersService& service() { return *service_; }

  // The stored speaker each voice is taken for, as a job's voices are matched: above the
  // profile's own threshold (feedback raises it), else `threshold`, and each profile for one
  // voice at most (the closest).
  std::vector<std::optional<KnownSpeaker>> identify(const std::vector<std::vector<float>>& voices, double threshold);
  // Teaches the profile of that name (made when there is none) the voice, heard in `source`
  // under `label`. ApiError 400 for a name that cannot be a profile's.
  KnownSpeaker enroll(const std::string& name, const std::vector<float>& voice, const std::string& source,
                      const std::string& label);

 private:
  void register_routes(Router& router);

  std::unique_ptr<ProfilesRepo> profiles_;
  std::unique_ptr<SpeakerConfig> config_;
  std::unique_ptr<SpeakersService> service_;
};

}  // namespace qv
