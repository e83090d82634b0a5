/*
 * Applies the rules for naming, matching and correcting voices on top of the repository. A
 * finished job's voices are stored and matched; enrolling or confirming adds a positive sample,
 * and a rejected match adds a negative one and raises the profile's threshold. Operations on a
 * job's voice take the embedding stored for that job, so the job must be complete and the label
 * must have one. Refusals are thrown as ApiError with the HTTP status to answer.
 */
#include "speakers/speakers_service.hh"

#include <glib.h>

#include <algorithm>
#include <cstdlib>

#include "core/api_error.hh"
#include "core/fields.hh"
#include "jobs/jobs.hh"
#include "speakers/voice_match.hh"

namespace qv {
namespace {

constexpr size_t kMaxNameLength = 100;

json profile_to_json(const Profile& p) {
  // Negative samples are left out, so the count shows what the profile has learned as its own
  // voice.
  int samples = static_cast<int>(
      std::count_if(p.samples.begin(), p.samples.end(), [](const ProfileSample& s) { return !s.negative; }));
  return json{{"id", p.id},
              {"name", p.name},
              {"sample_count", samples},
              {"sub_centroid_count", sub_centroid_count(p)},
              {"threshold_override", p.threshold_override ? json(*p.threshold_override) : json(nullptr)},
              {"updated_at", p.updated_at}};
}

}  // namespace

std::optional<int64_t> parse_profile_id(const std::string& s) {
  // 18 digits always fit in int64_t, whose largest value has 19, so strtoll below cannot overflow.
  // Signs and blanks are refused by the digit test; leading zeros pass, so "007" reads as 7.
  if (s.empty() || s.size() > 18) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  return std::strtoll(s.c_str(), nullptr, 10);
}

// A name of blanks alone is refused whether or not trimming is asked for. "  Ann " becomes "Ann"
// with trim and keeps its blanks without it.
std::string clean_profile_name(const std::string& raw, bool trim) {
  size_t b = raw.find_first_not_of(" \t\r\n");
  size_t e = raw.find_last_not_of(" \t\r\n");
  if (b == std::string::npos) throw ApiError(400, "Name must not be empty");
  std::string name = trim ? raw.substr(b, e - b + 1) : raw;
  // With an explicit length, g_utf8_validate also fails on a NUL byte, which is why the message
  // names both.
  if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr))
    throw ApiError(400, "Name must be UTF-8 text without NUL characters");
  return checked_text(name, "Name", TextKind{kMaxNameLength});
}

SpeakersService::SpeakersService(ProfilesRepo& profiles, JobsDomain& jobs) : profiles_(profiles), jobs_(jobs) {}

// The id must belong to a stored profile, as the result is dereferenced unchecked.
json SpeakersService::profile_json(int64_t id) { return profile_to_json(*profiles_.get(id)); }

Profile SpeakersService::profile(const std::string& id_text) {
  auto id = parse_profile_id(id_text);
  // Text that is no id and an id without a profile end in the same 404.
  auto p = id ? profiles_.get(*id) : std::nullopt;
  if (!p) throw ApiError(404, "Profile not found");
  return *p;
}

json SpeakersService::list() {
  json out = json::array();
  for (const auto& p : profiles_.all()) out.push_back(profile_to_json(p));
  return out;
}

JobVoice SpeakersService::find_voice(const std::string& job_id, const std::string& label) {
  auto job = jobs_.find(job_id);
  if (!job) throw ApiError(404, "Job not found");
  if (job->status != "complete") throw ApiError(409, "Job is not complete (status: " + job->status + ")");
  // A voice stored with an empty embedding counts as missing, since there is nothing to compare or
  // learn from.
  for (auto& v : profiles_.voices(job_id))
    if (v.label == label && !v.embedding.empty()) return v;
  throw ApiError(404, "Speaker " + label + " has no voice sample in this job");
}

json SpeakersService::enroll(const std::string& job_id, const std::string& label, const std::string& raw_name) {
  // The name and the voice are both checked before anything is written, so a refused request
  // creates no profile.
  std::string name = clean_profile_name(raw_name, true);
  JobVoice voice = find_voice(job_id, label);
  // Enrolling under a name that exists teaches that profile another sample.
  int64_t id = profiles_.find_by_name(name).value_or(0);
  if (!id) id = profiles_.create(name);
  profiles_.add_sample(id, voice.embedding, false, job_id, label);
  // A person named this voice, so the match is stored with full similarity instead of a computed
  // score. If the profile was matched to another label of this job, that match goes.
  profiles_.replace_match(job_id, label, id, 1.0);
  return profile_json(id);
}

json SpeakersService::rename(int64_t id, const std::string& raw_name) {
  std::string name = clean_profile_name(raw_name, false);
  auto other = profiles_.find_by_name(name);
  // Finding the profile itself is no conflict, so renaming it to its present name passes.
  if (other && *other != id) throw ApiError(409, "A profile named " + name + " already exists");
  profiles_.rename(id, name);
  return profile_json(id);
}

void SpeakersService::remove(int64_t id) { profiles_.remove(id); }

json SpeakersService::identify(const std::string& job_id) {
  auto job = jobs_.find(job_id);
  if (!job) throw ApiError(404, "Job not found");
  if (job->status != "complete") throw ApiError(409, "Job is not complete (status: " + job->status + ")");
  auto profiles = profiles_.all();
  // Without a third argument the default threshold applies to profiles that have none of their
  // own.
  auto matches = match_voices(profiles_.voices(job_id), profiles);
  // Must come before the reply is built, because matches_json reads the stored rows. An empty
  // result clears the job's earlier matches.
  profiles_.set_matches(job_id, matches);
  json list = json::array();
  for (const auto& [label, pid, sim] : matches) {
    // The ids come from this same list, so the search finds its profile.
    auto it = std::find_if(profiles.begin(), profiles.end(), [&](const Profile& p) { return p.id == pid; });
    list.push_back(json{{"speaker_label", label}, {"profile_id", pid}, {"name", it->name}, {"similarity", sim}});
  }
  return json{{"job_id", job_id}, {"speaker_matches", profiles_.matches_json(job_id)}, {"matches", list}};
}

json SpeakersService::feedback(int64_t id, const std::string& job_id, const std::string& label, bool correct) {
  auto profile = profiles_.get(id);
  if (!profile) throw ApiError(404, "Profile not found");
  JobVoice voice = find_voice(job_id, label);
  if (correct) {
    profiles_.add_sample(id, voice.embedding, false, job_id, label);
    // The profile is read again so that the score includes the sample just added.
    profiles_.replace_match(job_id, label, id, profile_score(voice.embedding, *profiles_.get(id)));
  } else {
    // A wrong match: remember this voice as not the speaker and be stricter from now on.
    profiles_.add_sample(id, voice.embedding, true, job_id, label);
    // Without an override, repeated rejections give 0.88, 0.91, 0.94 and 0.97; the next step would
    // reach 1.00 and is held at 0.99.
    double t = std::min(kMaxThreshold, profile->threshold_override.value_or(kDefaultMatchThreshold) + kThresholdStep);
    profiles_.set_threshold(id, t);
    // The match is cleared just when the label currently shows this profile's name; a match to a
    // differently named profile stays.
    auto current = profiles_.matches_json(job_id);
    if (current.contains(label) && current[label] == profile->name)
      profiles_.replace_match(job_id, label, std::nullopt, 0);
  }
  return profile_json(id);
}

// A repeat for the same job replaces both its voices and its matches, and a result without voices
// leaves it with neither.
void SpeakersService::learn_job(const std::string& job_id, const TranscriptResult& result) {
  std::vector<JobVoice> voices;
  for (const auto& v : result.voices) voices.push_back(JobVoice{v.label, v.embedding, v.utterances});
  profiles_.store_voices(job_id, voices);
  profiles_.set_matches(job_id, match_voices(voices, profiles_.all()));
}

}  // namespace qv
