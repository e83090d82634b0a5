// Splitting a recording into utterances at pauses, from the energy of 10 ms frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv::pipeline {

struct Region {
  size_t begin = 0;  // sample index, inclusive
  size_t end = 0;    // sample index, exclusive
};

struct VadOptions {
  double min_pause = 0.35;      // a quieter stretch at least this long ends an utterance
  double min_speech = 0.15;     // shorter bursts are clicks, not speech
  double pad = 0.12;            // kept around each utterance so word edges are not cut
  double max_utterance = 15.0;  // longer speech is cut at its quietest point
  double threshold_db = 12.0;   // above the noise floor
};

// Speech regions in order, not overlapping.
std::vector<Region> find_speech(const int16_t* samples, size_t count, int sample_rate, const VadOptions& opt = {});

}  // namespace qv::pipeline
