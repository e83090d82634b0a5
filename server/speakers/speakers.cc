#include "speakers/speakers.hh"

#include "jobs/jobs.hh"
#include "speakers/profiles_repo.hh"
#include "speakers/speaker_config.hh"
#include "speakers/speakers_service.hh"

namespace qv {

SpeakersDomain::SpeakersDomain(Router& router, Database& db, JobsDomain& jobs)
    : profiles_(std::make_unique<ProfilesRepo>(db)),
      config_(std::make_unique<SpeakerConfig>(db)),
      service_(std::make_unique<SpeakersService>(*profiles_, jobs)) {
  // Every finished job's voices are kept and matched; its result shows the matches.
  jobs.on_finished([this](const std::string& job_id, const TranscriptResult& r) { service_->learn_job(job_id, r); });
  jobs.set_speaker_matches([this](const std::string& job_id) { return profiles_->matches_json(job_id); });
  register_routes(router);
}

SpeakersDomain::~SpeakersDomain() = default;

}  // namespace qv
