// Voice features of an utterance and the speaker clustering built on them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace qv::pipeline {

// Raw statistics of one stretch of speech: means and spreads of the cepstrum (c1..c19) and the
// level and spread of the voice's pitch. Empty when the stretch holds too little speech.
std::vector<float> voice_statistics(const int16_t* samples, size_t count, int sample_rate);

// The embedding: statistics centred and scaled by fixed reference values (so vectors from
// different recordings are comparable), then scaled to unit length.
std::vector<float> voice_embedding(const std::vector<float>& statistics);

double cosine(const std::vector<float>& a, const std::vector<float>& b);

struct ClusterInput {
  std::vector<float> embedding;  // empty: too short to tell, joined to its neighbour's speaker
  double weight = 1;             // seconds of speech
};

// When the number of speakers is not given, clusters are merged while they are nearer than
// kStopToNearest times the median distance of an utterance to its nearest other, bounded by
// kMinStopDistance below and by stop_distance (kSpeakerStopDistance) above. Chosen on 14 test
// recordings of one to three voices, real and synthetic, all counted right.
constexpr double kSpeakerStopDistance = 0.45;
constexpr double kMinStopDistance = 0.18;
constexpr double kStopToNearest = 3.5;
// Utterances shorter than this (seconds) do not shape the clusters; they join the nearest one.
constexpr double kMinClusterSeconds = 2.0;

// Average-linkage clustering on cosine distance. With speakers set, stops at that many clusters;
// otherwise merges while the closest pair is nearer than stop_distance. Returns a cluster index
// per input, numbered in order of first appearance.
std::vector<int> cluster_speakers(const std::vector<ClusterInput>& items, std::optional<int> speakers,
                                  double stop_distance = kSpeakerStopDistance, double min_seconds = kMinClusterSeconds);

}  // namespace qv::pipeline
