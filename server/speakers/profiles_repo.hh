// Speaker profiles, their voice samples, and the voices and matches of finished jobs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hh"
#include "db/database.hh"

namespace qv {

struct ProfileSample {
  std::vector<float> embedding;
  bool negative = false;
};

struct Profile {
  int64_t id = 0;
  std::string name;
  std::optional<double> threshold_override;
  std::string updated_at;
  std::vector<ProfileSample> samples;
};

struct JobVoice {
  std::string label;
  std::vector<float> embedding;
  int utterances = 0;
};

class ProfilesRepo {
 public:
  explicit ProfilesRepo(Database& db) : db_(db) {}

  void store_voices(const std::string& job_id, const std::vector<JobVoice>& voices);
  std::vector<JobVoice> voices(const std::string& job_id);

  std::vector<Profile> all();
  std::optional<Profile> get(int64_t id);
  std::optional<int64_t> find_by_name(const std::string& name);
  int64_t create(const std::string& name);
  bool rename(int64_t id, const std::string& name);
  bool remove(int64_t id);
  // source: the job (or the editorial document) the voice was heard in, under label.
  void add_sample(int64_t id, const std::vector<float>& embedding, bool negative, const std::string& source,
                  const std::string& label);
  void set_threshold(int64_t id, std::optional<double> threshold);

  // label -> profile id and similarity; replaced as a whole for the job.
  void set_matches(const std::string& job_id, const std::vector<std::tuple<std::string, int64_t, double>>& matches);
  // Sets one label's match (none: clears it), taking the profile off any other label of the job.
  void replace_match(const std::string& job_id, const std::string& label, std::optional<int64_t> profile,
                     double similarity);
  json matches_json(const std::string& job_id);  // label -> profile name

 private:
  Database& db_;
};

}  // namespace qv
