// The face of the speakers domain: stored voice profiles, which learn from every finished job and
// give its result the speakers' names. Other domains need nothing of it; the app builds it.
#pragma once

#include <memory>

namespace qv {

class Database;
class JobsDomain;
class ProfilesRepo;
class Router;
class SpeakerConfig;
class SpeakersService;

class SpeakersDomain {
 public:
  SpeakersDomain(Router& router, Database& db, JobsDomain& jobs);
  ~SpeakersDomain();

 private:
  void register_routes(Router& router);

  std::unique_ptr<ProfilesRepo> profiles_;
  std::unique_ptr<SpeakerConfig> config_;
  std::unique_ptr<SpeakersService> service_;
};

}  // namespace qv
