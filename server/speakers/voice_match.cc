/*
 * Scores voices against profiles and pairs them so that no voice or profile is used twice.
 * match_voices scores every pair with profile_score, keeps those that reach the threshold and
 * hands them out from the closest down. sub_centroid_count stands apart and groups a profile's
 * positive samples. Nothing here reads or writes the database.
 */
#include "speakers/voice_match.hh"

#include <algorithm>

#include "pipeline/pipeline.hh"

namespace qv {

double profile_score(const std::vector<float>& voice, const Profile& profile) {
  double best_pos = 0, best_neg = 0;
  bool any_pos = false;
  for (const auto& s : profile.samples) {
    double sim = voice_similarity(voice, s.embedding);
    if (s.negative)
      best_neg = std::max(best_neg, sim);
    else {
      best_pos = std::max(best_pos, sim);
      any_pos = true;
    }
  }
  // A positive 0.90 against a negative 0.92 scores 0, while a tie at 0.90 keeps 0.90. A profile
  // with no positive sample scores 0.
  if (!any_pos || best_neg > best_pos) return 0;
  return best_pos;
}

int sub_centroid_count(const Profile& profile) {
  constexpr double kSameVariant = 0.95;
  std::vector<const std::vector<float>*> leaders;
  for (const auto& s : profile.samples) {
    if (s.negative) continue;
    bool placed = false;
    for (const auto* l : leaders)
      if (voice_similarity(*l, s.embedding) >= kSameVariant) {
        placed = true;
        break;
      }
    if (!placed) leaders.push_back(&s.embedding);
  }
  return static_cast<int>(leaders.size());
}

std::vector<std::tuple<std::string, int64_t, double>> match_voices(const std::vector<JobVoice>& voices,
                                                                   const std::vector<Profile>& profiles,
                                                                   double default_threshold) {
  struct Cand {
    double sim;
    size_t voice;
    size_t profile;
  };
  std::vector<Cand> cands;
  for (size_t v = 0; v < voices.size(); ++v)
    for (size_t p = 0; p < profiles.size(); ++p) {
      double sim = profile_score(voices[v].embedding, profiles[p]);
      double threshold = profiles[p].threshold_override.value_or(default_threshold);
      // The second test keeps a score of 0, which means no fit, from matching a profile whose
      // threshold is 0.
      if (sim >= threshold && sim > 0) cands.push_back({sim, v, p});
    }
  std::sort(cands.begin(), cands.end(), [](const Cand& a, const Cand& b) { return a.sim > b.sim; });
  std::vector<bool> voice_used(voices.size()), profile_used(profiles.size());
  std::vector<std::tuple<std::string, int64_t, double>> out;
  // Closest pairs go first. With A-7 at 0.95, B-7 at 0.93 and B-9 at 0.90, A takes 7, B-7 is
  // skipped because 7 is taken, and B gets 9.
  for (const auto& c : cands) {
    if (voice_used[c.voice] || profile_used[c.profile]) continue;
    voice_used[c.voice] = profile_used[c.profile] = true;
    out.emplace_back(voices[c.voice].label, profiles[c.profile].id, c.sim);
  }
  // Orders the result by label, so callers do not see the order of similarity.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace qv
