/*
 * Puts the speakers domain together and connects it to jobs and HTTP. A finished job flows through
 * the service into stored voices and matches, and a job's result reads the matched names back from
 * the repository. identify and enroll serve callers that hold bare embeddings instead of a job,
 * with the same matching and name rules.
 */
#include "speakers/speakers.hh"

#include <algorithm>

#include "jobs/jobs.hh"
#include "speakers/profiles_repo.hh"
#include "speakers/speaker_config.hh"
#include "speakers/speakers_service.hh"
#include "speakers/voice_match.hh"

namespace qv {

// The service is built from *profiles_, so profiles_ must stay declared before service_ in the
// class. The callbacks capture this, so the domain must outlive their use by jobs.
SpeakersDomain::SpeakersDomain(Router& router, Database& db, JobsDomain& jobs)
    : profiles_(std::make_unique<ProfilesRepo>(db)),
      config_(std::make_unique<SpeakerConfig>(db)),
      service_(std::make_unique<SpeakersService>(*profiles_, jobs)) {
  // Every finished job's voices are kept and matched; its result shows the matches.
  jobs.on_finished([this](const std::string& job_id, const TranscriptResult& r) { service_->learn_job(job_id, r); });
  jobs.set_speaker_matches([this](const std::string& job_id) { return profiles_->matches_json(job_id); });
  register_routes(router);
}

// Defined here because unique_ptr needs the complete types to delete them, and the header just
// forward-declares them.
SpeakersDomain::~SpeakersDomain() = default;

std::vector<std::optional<KnownSpeaker>> SpeakersDomain::identify(const std::vector<std::vector<float>>& voices,
                                                                  double threshold) {
  std::vector<JobVoice> heard;
  // The position serves as the label and leads back to the slot below: label "2" fills out[2].
  // Voices without a match stay nullopt.
  for (size_t i = 0; i < voices.size(); ++i) heard.push_back({std::to_string(i), voices[i], 0});
  const auto profiles = profiles_->all();
  std::vector<std::optional<KnownSpeaker>> out(voices.size());
  for (const auto& [label, id, similarity] : match_voices(heard, profiles, threshold)) {
    const auto p = std::find_if(profiles.begin(), profiles.end(), [&](const Profile& p) { return p.id == id; });
    out[std::stoul(label)] = KnownSpeaker{id, p->name, similarity};
  }
  return out;
}

KnownSpeaker SpeakersDomain::enroll(const std::string& name, const std::vector<float>& voice, const std::string& source,
                                    const std::string& label) {
  const std::string clean = clean_profile_name(name, true);
  // 0 stands for "no such profile", which relies on stored ids being non-zero.
  int64_t id = profiles_->find_by_name(clean).value_or(0);
  if (!id) id = profiles_->create(clean);
  profiles_->add_sample(id, voice, false, source, label);
  return KnownSpeaker{id, clean, 1.0};
}

}  // namespace qv
