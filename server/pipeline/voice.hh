// Voice features of an utterance and the speaker clustering built on them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace qv::pipeline {

constexpr int kCepstra = 19;  // c1..c19
constexpr double kFrameSeconds = 0.01;

// What each 10 ms frame of a stretch of speech says of the voice (frame f starts at sample
// f * 10 ms): its cepstrum, whether it is loud enough to speak for the voice (judged against the
// stretch's loud end), and the log2 of its pitch (0 where unvoiced or not measured: every other
// loud frame is).
struct VoiceFrames {
  std::vector<std::array<float, kCepstra>> cepstrum;
  std::vector<char> speech;
  std::vector<float> log_f0;
  size_t size() const { return cepstrum.size(); }
};
VoiceFrames voice_frames(const int16_t* samples, size_t count, int sample_rate);

// Raw statistics of frames [first, last): means and spreads of the cepstrum and the level and
// spread of the pitch. Empty when they hold too little speech.
constexpr size_t kMinStatisticsFrames = 23;  // a quarter of a second
std::vector<float> voice_statistics(const VoiceFrames& frames, size_t first, size_t last);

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
constexpr double kMinClusterSeconds = 1.85;

// Average-linkage clustering on cosine distance. With speakers set, stops at that many clusters;
// otherwise merges while the closest pair is nearer than stop_distance, scaled by the distances
// between the utterances of `scale` (the items themselves when null: pieces of utterances are
// clustered with the scale of whole ones). Returns a cluster index per input, numbered in order
// of first appearance.
std::vector<int> cluster_speakers(const std::vector<ClusterInput>& items, std::optional<int> speakers,
                                  double stop_distance = kSpeakerStopDistance, double min_seconds = kMinClusterSeconds,
                                  const std::vector<ClusterInput>* scale = nullptr);

}  // namespace qv::pipeline
