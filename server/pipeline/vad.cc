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
  // The noise floor is the level of the quietest few percent of frames (pauses, closures between
  // words); the threshold sits above it, but never below near-digital silence.
  std::vector<double> sorted = db;
  size_t low = sorted.size() * 3 / 100;
  std::nth_element(sorted.begin(), sorted.begin() + long(low), sorted.end());
  double floor_db = sorted[low];
  double peak = *std::max_element(db.begin(), db.end());
  double threshold = std::max(floor_db + opt.threshold_db, 25.0);
  // A recording without quiet stretches (or a weak one): split halfway between floor and peak,
  // and where even that finds no contrast, take all of it as speech and let the length limit cut.
  if (threshold > peak - 6.0)
    threshold = peak - floor_db > 6.0 ? (floor_db + peak) / 2 : std::min(floor_db, peak) - 1.0;
  if (peak < 25.0) return out;  // digital silence throughout

  std::vector<char> speech(frames);
  for (size_t f = 0; f < frames; ++f) speech[f] = db[f] > threshold;

  const size_t min_pause = size_t(opt.min_pause * 100);
  const size_t min_speech = size_t(opt.min_speech * 100);
  const size_t pad = size_t(opt.pad * 100);
  const size_t max_len = std::max<size_t>(size_t(opt.max_utterance * 100), 100);

  // Runs of speech frames, joined across pauses shorter than min_pause.
  std::vector<std::pair<size_t, size_t>> runs;
  for (size_t f = 0; f < frames;) {
    if (!speech[f]) {
      ++f;
      continue;
    }
    size_t b = f;
    while (f < frames && speech[f]) ++f;
    if (!runs.empty() && b - runs.back().second < min_pause)
      runs.back().second = f;
    else
      runs.push_back({b, f});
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
