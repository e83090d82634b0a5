// Waveform peaks: the decoded audio cut into equal slices, each given as its [min, max].
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/json.hh"

namespace qv::editor {

// Enough columns for a strip as wide as a large screen; a narrower strip skips pairs.
constexpr size_t kPeakPairs = 2000;

// Pairs of samples scaled to -1..1, as many as there are samples when fewer than pairs.
json peaks_of(const int16_t* samples, size_t count, size_t pairs = kPeakPairs);

// Decodes the recording with ffmpeg into a scratch file under tmp_dir and computes its peaks.
// Throws ApiError(409) when the recording has no audio that ffmpeg can read.
json compute_peaks(const std::string& recording, const std::string& tmp_dir);

}  // namespace qv::editor
