// Matching a job's speaker voices against stored speaker profiles.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "speakers/profiles_repo.hh"

namespace qv {

// Similarity at or above which a voice counts as a profile's speaker, unless the profile has
// its own threshold.
constexpr double kDefaultMatchThreshold = 0.85;
// Feedback that a match was wrong raises the profile's threshold by this much (up to kMaxThreshold).
constexpr double kThresholdStep = 0.03;
constexpr double kMaxThreshold = 0.99;

// How well a voice fits a profile: its best similarity to a learned sample. A voice closer to
// one of the profile's negative samples than to any positive one scores 0.
double profile_score(const std::vector<float>& voice, const Profile& profile);

// Variants of a voice within a profile: groups of samples that are alike.
int sub_centroid_count(const Profile& profile);

// Best profile for each voice above its threshold (the profile's own, else `threshold`); each
// profile goes to at most one label (the closest). Returns (label, profile id, similarity).
std::vector<std::tuple<std::string, int64_t, double>> match_voices(const std::vector<JobVoice>& voices,
                                                                   const std::vector<Profile>& profiles,
                                                                   double threshold = kDefaultMatchThreshold);

}  // namespace qv
