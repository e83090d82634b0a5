// /api/speakers/profiles: list, rename, delete, enrol, identify, feedback.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <tuple>

#include "http/server.hh"
#include "http/util.hh"
#include "jobs/voice_match.hh"

namespace qv {
namespace {

// Counted in characters, not bytes. The error text in clean_name() spells the number out, so the
// two have to change together.
constexpr size_t kMaxNameLength = 100;

json profile_to_json(const Profile& p) {
  // Counts only the samples that are the speaker. With three samples of which feedback marked one
  // as negative, the client sees 2.
  int samples = static_cast<int>(std::count_if(p.samples.begin(), p.samples.end(), [](const ProfileSample& s) {
    return !s.negative;
  }));
  return json{{"id", p.id},
              {"name", p.name},
              {"sample_count", samples},
              {"sub_centroid_count", sub_centroid_count(p)},
              {"threshold_override", p.threshold_override ? json(*p.threshold_override) : json(nullptr)},
              {"updated_at", p.updated_at}};
}

std::optional<int64_t> parse_id(const std::string& s) {
  // Eighteen digits stay below the int64_t limit of about 9.22e18, so strtoll can't overflow.
  // Signs and spaces are refused below, while leading zeros pass: "007" is 7.
  if (s.empty() || s.size() > 18) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  return std::strtoll(s.c_str(), nullptr, 10);
}

// The name to store (trimmed when asked), or an error text.
std::optional<std::string> clean_name(const std::string& raw, bool trim, std::string& error) {
  size_t b = raw.find_first_not_of(" \t\r\n");
  size_t e = raw.find_last_not_of(" \t\r\n");
  // A name of nothing but blanks is refused even when trim is false. In that case other names keep
  // their outer blanks.
  if (b == std::string::npos) {
    error = "Name must not be empty";
    return std::nullopt;
  }
  // For "  Ann " b is 2 and e is 4, so three characters are taken from index 2.
  std::string name = trim ? raw.substr(b, e - b + 1) : raw;
  if (name.empty()) {
    error = "Name must not be empty";
    return std::nullopt;
  }
  // The length is passed so that a NUL inside the text is caught as well. This has to come before
  // g_utf8_strlen(), which expects valid text and stops at a NUL.
  if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) {
    error = "Name must be UTF-8 text without NUL characters";
    return std::nullopt;
  }
  // A hundred times é is 200 bytes but 100 characters, and passes.
  if (g_utf8_strlen(name.c_str(), -1) > static_cast<long>(kMaxNameLength)) {
    error = "Name must be 100 characters or less";
    return std::nullopt;
  }
  return name;
}

// The request's JSON object, or nullopt with the refusal answered.
std::optional<json> object_body(SoupServerMessage* msg) {
  std::string err;
  auto body = read_json_body(msg, err);
  if (!body) {
    respond_error(msg, 400, err);
    return std::nullopt;
  }
  if (!body->is_object()) {
    respond_error(msg, 400, "Expected a JSON object");
    return std::nullopt;
  }
  return body;
}

// A missing key and a value of another type look the same to the caller. An empty string counts as
// present.
std::optional<std::string> text_member(const json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The finished job and the voice of one of its speakers, or an answered error.
std::optional<JobVoice> find_voice(Server& s, SoupServerMessage* msg, const std::string& job_id, const std::string& label) {
  auto job = s.jobs().get(job_id);
  if (!job) {
    respond_error(msg, 404, "Job not found");
    return std::nullopt;
  }
  if (job->status != "complete") {
    respond_error(msg, 409, "Job is not complete (status: " + job->status + ")");
    return std::nullopt;
  }
  for (auto& v : s.profiles().voices(job_id))
    if (v.label == label) {
      // A label without an embedding can't be compared or taught, so it ends in the same 404 as an
      // unknown label.
      if (v.embedding.empty()) break;
      return v;
    }
  respond_error(msg, 404, "Speaker " + label + " has no voice sample in this job");
  return std::nullopt;
}

void set_one_match(Server& s, const std::string& job_id, const std::string& label, std::optional<int64_t> profile,
                   double similarity) {
  // Replaces the label's match and keeps each profile on one label of the job.
  std::vector<std::tuple<std::string, int64_t, double>> kept;
  // Held until the function returns, so nobody else taking this lock can change the matches
  // between reading them and writing the new list.
  auto l = s.db().lock();
  Stmt st(s.db().raw(), "SELECT label, profile_id, similarity FROM job_matches WHERE job_id = ?");
  st.bind(1, job_id);
  while (st.step()) {
    std::string lab = st.text(0);
    int64_t pid = st.integer(1);
    // With A on profile 5 and B on 7, setting A to 7 drops both rows and leaves only A on 7.
    // Without a profile only the label's own row goes.
    if (lab == label || (profile && pid == *profile)) continue;
    kept.emplace_back(lab, pid, st.real(2));
  }
  if (profile) kept.emplace_back(label, *profile, similarity);
  s.profiles().set_matches(job_id, kept);
}

void list(Server& s, SoupServerMessage* msg) {
  json out = json::array();
  for (const auto& p : s.profiles().all()) out.push_back(profile_to_json(p));
  respond_json(msg, 200, out);
}

void enroll(Server& s, SoupServerMessage* msg) {
  auto body = object_body(msg);
  if (!body) return;
  auto job_id = text_member(*body, "job_id");
  auto label = text_member(*body, "speaker_label");
  auto raw_name = text_member(*body, "name");
  if (!job_id || !label || !raw_name) return respond_error(msg, 400, "job_id, speaker_label and name are required texts");
  std::string err;
  auto name = clean_name(*raw_name, true, err);
  if (!name) return respond_error(msg, 400, err);
  // The last check that can refuse the request. Nothing has been written up to here, so a refusal
  // leaves no half-made profile behind.
  auto voice = find_voice(s, msg, *job_id, *label);
  if (!voice) return;
  // Enrolling under a name that exists teaches that profile another sample.
  int64_t id = s.profiles().find_by_name(*name).value_or(0);
  if (!id) id = s.profiles().create(*name);
  s.profiles().add_sample(id, voice->embedding, false, *job_id, *label);
  // The similarity is fixed at 1.0 because the client named this voice; no score was computed.
  set_one_match(s, *job_id, *label, id, 1.0);
  // Read again so that the answer includes the sample just added.
  respond_json(msg, 200, profile_to_json(*s.profiles().get(id)));
}

void identify(Server& s, SoupServerMessage* msg) {
  auto job_id = query_param(msg, "job_id");
  if (!job_id || job_id->empty()) return respond_error(msg, 400, "job_id is required");
  auto job = s.jobs().get(*job_id);
  if (!job) return respond_error(msg, 404, "Job not found");
  if (job->status != "complete") return respond_error(msg, 409, "Job is not complete (status: " + job->status + ")");
  auto profiles = s.profiles().all();
  // Matches against the same list that is searched for names below. That search uses its hit
  // unchecked, so every id returned here has to be in profiles.
  auto matches = match_voices(s.profiles().voices(*job_id), profiles);
  s.profiles().set_matches(*job_id, matches);
  json list = json::array();
  for (const auto& [label, pid, sim] : matches) {
    auto it = std::find_if(profiles.begin(), profiles.end(), [&](const Profile& p) { return p.id == pid; });
    list.push_back(json{{"speaker_label", label}, {"profile_id", pid}, {"name", it->name}, {"similarity", sim}});
  }
  respond_json(msg, 200, json{{"job_id", *job_id}, {"speaker_matches", s.profiles().matches_json(*job_id)}, {"matches", list}});
}

void feedback(Server& s, SoupServerMessage* msg, int64_t id) {
  auto profile = s.profiles().get(id);
  if (!profile) return respond_error(msg, 404, "Profile not found");
  auto body = object_body(msg);
  if (!body) return;
  auto job_id = text_member(*body, "job_id");
  auto label = text_member(*body, "speaker_label");
  auto correct = body->find("correct");
  if (!job_id || !label || correct == body->end() || !correct->is_boolean())
    return respond_error(msg, 400, "job_id, speaker_label and correct (true or false) are required");
  // profile_id is optional and may be null. When given, it has to agree with the path, as a number
  // or as digits: 12 and "12" both pass for profile 12.
  if (auto pid = body->find("profile_id"); pid != body->end() && !pid->is_null()) {
    bool same = (pid->is_number_integer() && pid->get<int64_t>() == id) ||
                (pid->is_string() && parse_id(pid->get<std::string>()) == id);
    if (!same) return respond_error(msg, 400, "profile_id in the body differs from the one in the path");
  }
  auto voice = find_voice(s, msg, *job_id, *label);
  if (!voice) return;
  if (correct->get<bool>()) {
    s.profiles().add_sample(id, voice->embedding, false, *job_id, *label);
    // The profile is fetched again, so the score already takes the new sample into account.
    set_one_match(s, *job_id, *label, id, profile_score(voice->embedding, *s.profiles().get(id)));
  } else {
    // A wrong match: remember this voice as not the speaker and be stricter from now on.
    s.profiles().add_sample(id, voice->embedding, true, *job_id, *label);
    // Starts from the profile's own threshold, or the default if it has none, and goes up one step
    // per rejection until kMaxThreshold stops it. Confirming a match does not lower it again.
    double t = std::min(kMaxThreshold, profile->threshold_override.value_or(kDefaultMatchThreshold) + kThresholdStep);
    s.profiles().set_threshold(id, t);
    auto current = s.profiles().matches_json(*job_id);
    // The match is removed only if the label still points to this profile, compared by name. If it
    // has since gone to another profile, that one stays.
    if (current.contains(*label) && current[*label] == profile->name) set_one_match(s, *job_id, *label, std::nullopt, 0);
  }
  respond_json(msg, 200, profile_to_json(*s.profiles().get(id)));
}

}  // namespace

bool route_speakers(Server& s, SoupServerMessage* msg, const std::string& method, const std::vector<std::string>& p) {
  if (p.size() < 3 || p[1] != "speakers" || p[2] != "profiles") return false;
  if (p.size() == 3) {
    if (method != "GET") respond_method_not_allowed(msg, "GET");
    else list(s, msg);
    return true;
  }
  if (p.size() == 4 && p[3] == "enroll") {
    if (method != "POST") respond_method_not_allowed(msg, "POST");
    else enroll(s, msg);
    return true;
  }
  if (p.size() == 4 && p[3] == "identify") {
    if (method != "POST") respond_method_not_allowed(msg, "POST");
    else identify(s, msg);
    return true;
  }
  // Not judged yet, so that a wrong method on /profiles/abc gets its 405 before the bad id gets a
  // 404. The words enroll and identify were handled above and don't reach this.
  auto id = parse_id(p[3]);
  if (p.size() == 4) {
    if (method != "PUT" && method != "DELETE") {
      respond_method_not_allowed(msg, "PUT, DELETE");
      return true;
    }
    if (!id || !s.profiles().get(*id)) {
      respond_error(msg, 404, "Profile not found");
      return true;
    }
    if (method == "DELETE") {
      s.profiles().remove(*id);
      respond_json(msg, 200, json::object());
      return true;
    }
    // The new name comes from the query string, not from a JSON body as in enroll().
    auto raw = query_param(msg, "name");
    if (!raw) {
      respond_error(msg, 400, "name is required");
      return true;
    }
    std::string err;
    // Not trimmed here, unlike in enroll(), so blanks around the name are stored as sent.
    auto name = clean_name(*raw, false, err);
    if (!name) {
      respond_error(msg, 400, err);
      return true;
    }
    auto other = s.profiles().find_by_name(*name);
    // Finding the profile itself is fine: renaming it to the name it already has goes through.
    if (other && *other != *id) {
      respond_error(msg, 409, "A profile named " + *name + " already exists");
      return true;
    }
    s.profiles().rename(*id, *name);
    respond_json(msg, 200, profile_to_json(*s.profiles().get(*id)));
    return true;
  }
  if (p.size() == 5 && p[4] == "feedback") {
    if (method != "POST") respond_method_not_allowed(msg, "POST");
    else if (!id) respond_error(msg, 404, "Profile not found");
    else feedback(s, msg, *id);
    return true;
  }
  respond_error(msg, 404, "Not Found");
  return true;
}

}  // namespace qv
