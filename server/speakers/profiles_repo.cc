#include "speakers/profiles_repo.hh"

#include <cstring>
#include <tuple>

#include "core/clock.hh"

namespace qv {
namespace {

std::vector<float> to_floats(const std::vector<unsigned char>& b) {
  std::vector<float> out(b.size() / sizeof(float));
  if (!out.empty()) std::memcpy(out.data(), b.data(), out.size() * sizeof(float));
  return out;
}

}  // namespace

void ProfilesRepo::store_voices(const std::string& job_id, const std::vector<JobVoice>& voices) {
  db_.transaction([&] {
    Stmt del(db_.raw(), "DELETE FROM job_voices WHERE job_id = ?");
    del.bind(1, job_id).run();
    for (const auto& v : voices) {
      Stmt st(db_.raw(), "INSERT INTO job_voices (job_id, label, embedding, utterances) VALUES (?,?,?,?)");
      st.bind(1, job_id).bind(2, v.label).bind_blob(3, v.embedding.data(), v.embedding.size() * sizeof(float));
      st.bind(4, v.utterances).run();
    }
  });
}

std::vector<JobVoice> ProfilesRepo::voices(const std::string& job_id) {
  auto l = db_.lock();
  Stmt st(db_.raw(), "SELECT label, embedding, utterances FROM job_voices WHERE job_id = ? ORDER BY label");
  st.bind(1, job_id);
  std::vector<JobVoice> out;
  while (st.step()) out.push_back(JobVoice{st.text(0), to_floats(st.blob(1)), static_cast<int>(st.integer(2))});
  return out;
}

std::vector<Profile> ProfilesRepo::all() {
  auto l = db_.lock();
  std::vector<Profile> out;
  {
    Stmt st(db_.raw(), "SELECT id, name, threshold_override, updated_at FROM speaker_profiles ORDER BY name, id");
    while (st.step()) {
      Profile p;
      p.id = st.integer(0);
      p.name = st.text(1);
      if (!st.is_null(2)) p.threshold_override = st.real(2);
      p.updated_at = st.text(3);
      out.push_back(std::move(p));
    }
  }
  for (auto& p : out) {
    Stmt st(db_.raw(), "SELECT embedding, negative FROM profile_samples WHERE profile_id = ? ORDER BY id");
    st.bind(1, p.id);
    while (st.step()) p.samples.push_back(ProfileSample{to_floats(st.blob(0)), st.integer(1) != 0});
  }
  return out;
}

std::optional<Profile> ProfilesRepo::get(int64_t id) {
  for (auto& p : all())
    if (p.id == id) return p;
  return std::nullopt;
}

std::optional<int64_t> ProfilesRepo::find_by_name(const std::string& name) {
  auto l = db_.lock();
  Stmt st(db_.raw(), "SELECT id FROM speaker_profiles WHERE name = ? ORDER BY id LIMIT 1");
  st.bind(1, name);
  if (!st.step()) return std::nullopt;
  return st.integer(0);
}

int64_t ProfilesRepo::create(const std::string& name) {
  auto l = db_.lock();
  std::string now = now_iso8601();
  Stmt st(db_.raw(), "INSERT INTO speaker_profiles (name, created_at, updated_at) VALUES (?,?,?)");
  st.bind(1, name).bind(2, now).bind(3, now).run();
  return sqlite3_last_insert_rowid(db_.raw());
}

bool ProfilesRepo::rename(int64_t id, const std::string& name) {
  auto l = db_.lock();
  Stmt st(db_.raw(), "UPDATE speaker_profiles SET name = ?, updated_at = ? WHERE id = ?");
  st.bind(1, name).bind(2, now_iso8601()).bind(3, id).run();
  return sqlite3_changes(db_.raw()) > 0;
}

bool ProfilesRepo::remove(int64_t id) {
  auto l = db_.lock();
  Stmt st(db_.raw(), "DELETE FROM speaker_profiles WHERE id = ?");
  st.bind(1, id).run();
  return sqlite3_changes(db_.raw()) > 0;
}

void ProfilesRepo::add_sample(int64_t id, const std::vector<float>& e, bool negative, const std::string& job_id,
                              const std::string& label) {
  db_.transaction([&] {
    Stmt st(db_.raw(),
            "INSERT INTO profile_samples (profile_id, embedding, negative, source_job_id, source_label, created_at) "
            "VALUES (?,?,?,?,?,?)");
    std::string now = now_iso8601();
    st.bind(1, id).bind_blob(2, e.data(), e.size() * sizeof(float)).bind(3, negative ? 1 : 0);
    st.bind(4, job_id).bind(5, label).bind(6, now).run();
    Stmt up(db_.raw(), "UPDATE speaker_profiles SET updated_at = ? WHERE id = ?");
    up.bind(1, now).bind(2, id).run();
  });
}

void ProfilesRepo::set_threshold(int64_t id, std::optional<double> threshold) {
  auto l = db_.lock();
  Stmt st(db_.raw(), "UPDATE speaker_profiles SET threshold_override = ?, updated_at = ? WHERE id = ?");
  st.bind(1, threshold).bind(2, now_iso8601()).bind(3, id).run();
}

void ProfilesRepo::set_matches(const std::string& job_id,
                               const std::vector<std::tuple<std::string, int64_t, double>>& matches) {
  db_.transaction([&] {
    Stmt del(db_.raw(), "DELETE FROM job_matches WHERE job_id = ?");
    del.bind(1, job_id).run();
    for (const auto& [label, pid, sim] : matches) {
      Stmt st(db_.raw(), "INSERT INTO job_matches (job_id, label, profile_id, similarity) VALUES (?,?,?,?)");
      st.bind(1, job_id).bind(2, label).bind(3, pid).bind(4, sim).run();
    }
  });
}

void ProfilesRepo::replace_match(const std::string& job_id, const std::string& label, std::optional<int64_t> profile,
                                 double similarity) {
  db_.transaction([&] {
    Stmt del(db_.raw(), "DELETE FROM job_matches WHERE job_id = ? AND (label = ? OR profile_id = ?)");
    del.bind(1, job_id).bind(2, label).bind(3, profile).run();
    if (!profile) return;
    Stmt st(db_.raw(), "INSERT INTO job_matches (job_id, label, profile_id, similarity) VALUES (?,?,?,?)");
    st.bind(1, job_id).bind(2, label).bind(3, *profile).bind(4, similarity).run();
  });
}

json ProfilesRepo::matches_json(const std::string& job_id) {
  auto l = db_.lock();
  Stmt st(db_.raw(),
          "SELECT m.label, p.name FROM job_matches m JOIN speaker_profiles p ON p.id = m.profile_id "
          "WHERE m.job_id = ? ORDER BY m.label");
  st.bind(1, job_id);
  json out = json::object();
  while (st.step()) out[st.text(0)] = st.text(1);
  return out;
}

}  // namespace qv
