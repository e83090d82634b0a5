#include "vad.hh"

#include <algorithm>
#include <cmath>

namespace qv::pipeline {

std::vector<Region> find_speech(const int16_t* samples, size_t count, int sample_rate, const VadOptions& opt) {
  const size_t frame = size_t(sample_rate) / 100;
  const size_t frames = count / frame;
  std::vector<Region> out;
  if (frames == 0) return out;

  std::vector<double> db(frames);
  for (size_t f = 0; f < frames; ++f) {
    double sum = 0;
    const int16_t* s = samples + f * frame;
    for (size_t i = 0; i < frame; ++i) sum += double(s[i]) * s[i];
    db[f] = 10.0 * std::log10(sum / double(frame) + 1.0);
  }
  // The noise floor is what the quietest tenth of the recording sounds like; the threshold sits
  // above it, but never below near-digital silence, so a clean studio file still splits.
  std::vector<double> sorted = db;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 10, sorted.end());
  double floor_db = sorted[sorted.size() / 10];
  double peak = *std::max_element(db.begin(), db.end());
  double threshold = std::max(floor_db + opt.threshold_db, 25.0);
  // A recording that is loud throughout: fall back to a threshold below its peak.
  if (threshold > peak - 6.0) threshold = std::max(floor_db + 3.0, peak - 20.0);

  std::vector<char> speech(frames);
  for (size_t f = 0; f < frames; ++f) speech[f] = db[f] > threshold;

  const size_t min_pause = size_t(opt.min_pause * 100);
  const size_t min_speech = size_t(opt.min_speech * 100);
  const size_t pad = size_t(opt.pad * 100);
  const size_t max_len = std::max<size_t>(size_t(opt.max_utterance * 100), 100);

  // Runs of speech frames, joined across pauses shorter than min_pause.
  std::vector<std::pair<size_t, size_t>> runs;
  for (size_t f = 0; f < frames;) {
    if (!speech[f]) { ++f; continue; }
    size_t b = f;
    while (f < frames && speech[f]) ++f;
    if (!runs.empty() && b - runs.back().second < min_pause) runs.back().second = f;
    else runs.push_back({b, f});
  }

  for (auto [b, e] : runs) {
    if (e - b < min_speech) continue;
    size_t pb = b > pad ? b - pad : 0;
    size_t pe = std::min(frames, e + pad);
    if (!out.empty()) pb = std::max(pb, out.back().end / frame);
    // Long stretches are cut where it is quietest in the second half of the allowed length.
    while (pe - pb > max_len) {
      size_t lo = pb + max_len / 2, hi = pb + max_len;
      size_t cut = lo;
      for (size_t f = lo; f < hi; ++f)
        if (db[f] < db[cut]) cut = f;
      out.push_back({pb * frame, cut * frame});
      pb = cut;
    }
    out.push_back({pb * frame, std::min(count, pe * frame)});
  }
  return out;
}

}  // namespace qv::pipeline
