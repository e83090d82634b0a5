// Waveform peaks: the decoded audio cut into equal slices, each given as its [min, max].
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/json.hh"

namespace qv::editor {

// Enough columns for a strip as wide as a large screen; a narrower strip skips pairs.
constexpr size_t kPeakPairs = 2000;

// The [min, max] of each of `pairs` equal slices of `count` samples, scaled to -1..1 (as many
// pairs as samples when there are fewer), from the samples fed in order in blocks of any size.
class PeakSlices {
 public:
  PeakSlices(size_t count, size_t pairs);
  void feed(const int16_t* samples, size_t n);
  json take() { return std::move(out_); }

 private:
  size_t count_, pairs_, slice_ = 0, at_ = 0, end_ = 0;
  int16_t lo_ = INT16_MAX, hi_ = INT16_MIN;
  json out_;
};

json peaks_of(const int16_t* samples, size_t count, size_t pairs = kPeakPairs);

// Decodes the recording with ffmpeg into a scratch file under tmp_dir and computes its peaks.
// Throws ApiError(409) when the recording has no audio that ffmpeg can read.
json compute_peaks(const std::string& recording, const std::string& tmp_dir);

}  // namespace qv::editor
