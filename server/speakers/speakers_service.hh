// The rules of speaker profiles: enrolling a job's voice under a name, renaming, matching a
// job's voices, and learning from feedback on a match.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json.hh"
#include "pipeline/pipeline.hh"
#include "speakers/profiles_repo.hh"

namespace qv {

class JobsDomain;

class SpeakersService {
 public:
  SpeakersService(ProfilesRepo& profiles, JobsDomain& jobs);

  json list();
  json enroll(const std::string& job_id, const std::string& label, const std::string& name);
  json rename(int64_t id, const std::string& name);
  void remove(int64_t id);
  // Matches the job's voices against the profiles again: {job_id, speaker_matches, matches}.
  json identify(const std::string& job_id);
  json feedback(int64_t id, const std::string& job_id, const std::string& label, bool correct);

  // After a job: keeps its voices and matches them against the profiles (worker thread).
  void learn_job(const std::string& job_id, const TranscriptResult& result);

  // The profile's id as the path gives it; ApiError 404 when there is no such profile.
  Profile profile(const std::string& id_text);

 private:
  JobVoice find_voice(const std::string& job_id, const std::string& label);
  json profile_json(int64_t id);

  ProfilesRepo& profiles_;
  JobsDomain& jobs_;
};

// A profile id as the path or a body gives it as text; nullopt when it is not a number.
std::optional<int64_t> parse_profile_id(const std::string& text);

// The name to store (trimmed when asked); ApiError 400 for an empty, overlong or non-UTF-8 one.
std::string clean_profile_name(const std::string& raw, bool trim);

}  // namespace qv
