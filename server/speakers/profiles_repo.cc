/*
 * Turns speaker profiles, their samples, and each job's voices and matches into SQL rows and back.
 * Each column table pairs column names with the struct fields they fill, and the same table
 * supplies both the select list and the row mapping, so the two stay in step. Voices and matches
 * hang on a job id, samples on a profile id. Changes that take several statements run in one
 * transaction, so a job's rows are replaced together.
 */
#include "speakers/profiles_repo.hh"

#include <cstring>
#include <tuple>

#include "core/clock.hh"
#include "db/query.hh"

namespace qv {
namespace {

// The element count is rounded down: with 4-byte floats, 10 bytes give 2 floats and the last 2
// bytes are dropped. The bytes are copied because a byte buffer need not be aligned for float. An
// empty blob gives an empty vector.
std::vector<float> to_floats(const std::vector<unsigned char>& b) {
  std::vector<float> out(b.size() / sizeof(float));
  if (!out.empty()) std::memcpy(out.data(), b.data(), out.size() * sizeof(float));
  return out;
}

// The counterpart of to_floats: the length is in bytes, not elements, so 3 floats of 4 bytes make
// 12. The floats keep this machine's byte order.
Blob bytes_of(const std::vector<float>& v) { return {v.data(), v.size() * sizeof(float)}; }

const Columns<JobVoice> kVoice{
    {"label", &JobVoice::label},
    {"embedding", &JobVoice::embedding, to_floats},
    {"utterances", &JobVoice::utterances},
};

const Columns<Profile> kProfile{
    {"id", &Profile::id},
    {"name", &Profile::name},
    {"threshold_override", &Profile::threshold_override},
    {"updated_at", &Profile::updated_at},
};

const Columns<ProfileSample> kSample{
    {"embedding", &ProfileSample::embedding, to_floats},
    {"negative", &ProfileSample::negative},
};

struct Match {
  std::string label, profile_name;
};

const Columns<Match> kMatch{{"m.label", &Match::label}, {"p.name", &Match::profile_name}};

}  // namespace

void ProfilesRepo::store_voices(const std::string& job_id, const std::vector<JobVoice>& voices) {
  db_.transaction([&] {
    // Clearing the job first makes a second call replace its voices instead of adding to them; an
    // empty list leaves the job with none.
    run(db_, "DELETE FROM job_voices WHERE job_id = ?", job_id);
    for (const auto& v : voices)
      run(db_, "INSERT INTO job_voices (job_id, label, embedding, utterances) VALUES (?,?,?,?)", job_id, v.label,
          bytes_of(v.embedding), v.utterances);
  });
}

std::vector<JobVoice> ProfilesRepo::voices(const std::string& job_id) {
  return all_rows(db_, kVoice.select("FROM job_voices WHERE job_id = ? ORDER BY label"), kVoice, job_id);
}

std::vector<Profile> ProfilesRepo::all() {
  auto snapshot = db_.snapshot();  // the profiles and their samples as of one moment
  // The id settles the order of profiles that share a name, so the list comes out the same each
  // time.
  auto out = all_rows(db_, kProfile.select("FROM speaker_profiles ORDER BY name, id"), kProfile);
  // One query per profile. The samples' order matters: sub_centroid_count groups them in the order
  // they arrive.
  for (auto& p : out)
    p.samples = all_rows(db_, kSample.select("FROM profile_samples WHERE profile_id = ? ORDER BY id"), kSample, p.id);
  return out;
}

// Loads every profile with its samples and picks one, so the cost grows with the whole store, not
// with the one profile.
std::optional<Profile> ProfilesRepo::get(int64_t id) {
  for (auto& p : all())
    if (p.id == id) return p;
  return std::nullopt;
}

std::optional<int64_t> ProfilesRepo::find_by_name(const std::string& name) {
  // If several profiles share the name, the one with the lowest id wins.
  return first_row(db_, "SELECT id FROM speaker_profiles WHERE name = ? ORDER BY id LIMIT 1", value<int64_t>, name);
}

int64_t ProfilesRepo::create(const std::string& name) {
  std::string now = now_iso8601();
  return insert_row(db_, "INSERT INTO speaker_profiles (name, created_at, updated_at) VALUES (?,?,?)", name, now, now);
}

bool ProfilesRepo::rename(int64_t id, const std::string& name) {
  return run(db_, "UPDATE speaker_profiles SET name = ?, updated_at = ? WHERE id = ?", name, now_iso8601(), id) > 0;
}

bool ProfilesRepo::remove(int64_t id) { return run(db_, "DELETE FROM speaker_profiles WHERE id = ?", id) > 0; }

void ProfilesRepo::add_sample(int64_t id, const std::vector<float>& e, bool negative, const std::string& source,
                              const std::string& label) {
  // The sample and the profile's updated_at change together and carry the same time.
  db_.transaction([&] {
    std::string now = now_iso8601();
    run(db_,
        "INSERT INTO profile_samples (profile_id, embedding, negative, source_job_id, source_label, created_at) "
        "VALUES (?,?,?,?,?,?)",
        id, bytes_of(e), negative, source, label, now);
    run(db_, "UPDATE speaker_profiles SET updated_at = ? WHERE id = ?", now, id);
  });
}

void ProfilesRepo::set_threshold(int64_t id, std::optional<double> threshold) {
  run(db_, "UPDATE speaker_profiles SET threshold_override = ?, updated_at = ? WHERE id = ?", threshold, now_iso8601(),
      id);
}

void ProfilesRepo::set_matches(const std::string& job_id,
                               const std::vector<std::tuple<std::string, int64_t, double>>& matches) {
  db_.transaction([&] {
    run(db_, "DELETE FROM job_matches WHERE job_id = ?", job_id);
    for (const auto& [label, pid, sim] : matches)
      run(db_, "INSERT INTO job_matches (job_id, label, profile_id, similarity) VALUES (?,?,?,?)", job_id, label, pid,
          sim);
  });
}

void ProfilesRepo::replace_match(const std::string& job_id, const std::string& label, std::optional<int64_t> profile,
                                 double similarity) {
  db_.transaction([&] {
    // Removes both the label's old match and the profile's match under another label. With A
    // matched to 7 and B to 9, giving B profile 7 deletes both rows and leaves B with 7. Without a
    // profile, the comparison with NULL is not true, so just the label's own row goes.
    run(db_, "DELETE FROM job_matches WHERE job_id = ? AND (label = ? OR profile_id = ?)", job_id, label, profile);
    // Leaves the lambda normally, so the deletion above stands.
    if (!profile) return;
    run(db_, "INSERT INTO job_matches (job_id, label, profile_id, similarity) VALUES (?,?,?,?)", job_id, label,
        *profile, similarity);
  });
}

json ProfilesRepo::matches_json(const std::string& job_id) {
  json out = json::object();
  // The names come from the profiles at the time of reading, so a rename shows without touching
  // job_matches. The inner join leaves out a match whose profile is gone.
  for_each_row(
      db_,
      kMatch.select("FROM job_matches m JOIN speaker_profiles p ON p.id = m.profile_id WHERE m.job_id = ? "
                    "ORDER BY m.label"),
      kMatch, [&](const Match& m) { out[m.label] = m.profile_name; }, job_id);
  return out;
}

}  // namespace qv
