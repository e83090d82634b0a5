/*
 * Measures voices from 16-bit samples and groups stretches of speech by who is speaking.
 * voice_frames analyses each 10 ms frame once; voice_statistics then sums up a chosen range of
 * those frames, so one analysis serves many ranges, and voice_embedding turns the sums into a unit
 * vector. cluster_speakers merges such vectors, the closest pair first. Too little speech gives
 * empty statistics, these give an empty embedding, and an empty embedding takes its speaker from a
 * neighbour in the input, so the inputs belong in the order of the recording.
 */
#include "voice.hh"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <numeric>

namespace qv::pipeline {

namespace {

constexpr int kFft = 512;
constexpr int kMel = 40;
constexpr int kCeps = kCepstra + 1;  // c0..c19; c0 (loudness) is left out
constexpr double kPi = 3.14159265358979323846;

// Radix-2 transform in place; the length must be a power of two. The first loop puts the elements
// in bit-reversed order (with 8 of them, 1 and 4 change places), which lets the second combine
// blocks of 2, 4, 8 and so on without another buffer.
void fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    double ang = -2 * kPi / double(len);
    std::complex<double> wl(std::cos(ang), std::sin(ang));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w(1);
      for (size_t j = 0; j < len / 2; ++j) {
        auto u = a[i + j], v = a[i + j + len / 2] * w;
        a[i + j] = u + v;
        a[i + j + len / 2] = u - v;
        w *= wl;
      }
    }
  }
}

double hz_to_mel(double hz) { return 2595.0 * std::log10(1.0 + hz / 700.0); }
double mel_to_hz(double mel) { return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0); }

// Triangular filters evenly spaced in mel, kept as (bin, weight) pairs without the zero weights,
// and the cosine table that turns their log energies into a cepstrum. Neighbours overlap: a filter
// rises from the centre of the one before and falls to the centre of the one after.
struct MelBank {
  std::vector<std::vector<std::pair<int, double>>> filters;
  std::vector<std::vector<double>> dct;
  explicit MelBank(int sample_rate) {
    double lo = hz_to_mel(80), hi = hz_to_mel(std::min(7600.0, sample_rate / 2.0));
    std::vector<double> bins(kMel + 2);
    for (int i = 0; i < kMel + 2; ++i) bins[i] = mel_to_hz(lo + (hi - lo) * i / (kMel + 1)) * kFft / sample_rate;
    filters.resize(kMel);
    for (int m = 0; m < kMel; ++m)
      for (int k = int(std::floor(bins[m])); k <= int(std::ceil(bins[m + 2])) && k <= kFft / 2; ++k) {
        double w =
            k < bins[m + 1] ? (k - bins[m]) / (bins[m + 1] - bins[m]) : (bins[m + 2] - k) / (bins[m + 2] - bins[m + 1]);
        if (w > 0) filters[m].push_back({k, w});
      }
    dct.assign(kCeps, std::vector<double>(kMel));
    for (int c = 0; c < kCeps; ++c)
      for (int m = 0; m < kMel; ++m) dct[c][m] = std::cos(kPi * c * (m + 0.5) / kMel) * std::sqrt(2.0 / kMel);
  }
};

// Pitch of one window by normalised autocorrelation; 0 when the window is not clearly voiced.
double pitch_hz(const double* x, int n, int sample_rate) {
  // Lags for 400 Hz down to 60 Hz: 40 to 266 samples at 16 kHz. Each lag is compared over the same
  // len samples, so max_lag samples are kept back at the end: a window of 640 leaves 374.
  const int min_lag = sample_rate / 400, max_lag = sample_rate / 60;
  if (n <= max_lag * 2) return 0;
  const int len = n - max_lag;
  double e0 = 0;
  for (int i = 0; i < len; ++i) e0 += x[i] * x[i];
  if (e0 <= 0) return 0;
  double best = 0;
  int best_lag = 0;
  std::vector<double> r(max_lag + 2, 0.0);
  for (int lag = min_lag; lag <= max_lag; ++lag) {
    double num = 0, el = 0;
    for (int i = 0; i < len; ++i) {
      num += x[i] * x[i + lag];
      el += x[i + lag] * x[i + lag];
    }
    r[lag] = el > 0 ? num / std::sqrt(e0 * el) : 0;
  }
  // The first strong peak, so that the octave below (a multiple of the period) is not taken.
  double global = *std::max_element(r.begin() + min_lag, r.begin() + max_lag + 1);
  // At 16 kHz a voice with a period of 100 samples also correlates at 200, sometimes a little more
  // strongly; taking the first peak above 85 % of the highest gives 160 Hz and not 80.
  for (int lag = min_lag + 1; lag < max_lag; ++lag)
    if (r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1] && r[lag] > 0.85 * global) {
      best = r[lag];
      best_lag = lag;
      break;
    }
  if (best < 0.5 || best_lag == 0) return 0;
  return double(sample_rate) / best_lag;
}

// Fixed reference centre and scale of each statistic, measured over a mix of recorded and
// synthetic voices, so that the embedding's directions mean the same in every recording.
#include "voice_reference.inc"

// How far apart two voices must be depends on the recording: a clean synthetic voice varies
// more from sentence to sentence than two real speakers on one microphone differ. The typical
// distance of an utterance to its nearest other one sets the scale.
double scaled_stop(const std::vector<ClusterInput>& items, double stop_distance, double min_seconds) {
  std::vector<size_t> usable;
  for (size_t i = 0; i < items.size(); ++i)
    if (!items[i].embedding.empty() && items[i].weight >= min_seconds) usable.push_back(i);
  if (usable.size() <= 2) return stop_distance;
  std::vector<double> nearest;
  for (size_t a : usable) {
    double best = std::numeric_limits<double>::max();
    for (size_t b : usable)
      if (a != b) best = std::min(best, 1.0 - cosine(items[a].embedding, items[b].embedding));
    nearest.push_back(best);
  }
  std::nth_element(nearest.begin(), nearest.begin() + long(nearest.size() / 2), nearest.end());
  // A median of 0.1 gives a stop of 0.35; 0.04 gives 0.14, raised to 0.18, and 0.2 gives 0.7, held
  // to the default of 0.45.
  return std::min(stop_distance, std::max(kMinStopDistance, kStopToNearest * nearest[nearest.size() / 2]));
}

}  // namespace

VoiceFrames voice_frames(const int16_t* samples, size_t count, int sample_rate) {
  // Built once, on the first call, for 16 kHz: samples must come at that rate for the bins to
  // match the filters.
  static const MelBank bank(16000);
  const int win = sample_rate / 40, hop = sample_rate / 100;  // 25 ms windows every 10 ms
  VoiceFrames out;
  if (count < size_t(win)) return out;
  const size_t frames = (count - win) / hop + 1;
  std::vector<double> hamming(win);
  for (int i = 0; i < win; ++i) hamming[i] = 0.54 - 0.46 * std::cos(2 * kPi * i / (win - 1));

  out.cepstrum.resize(frames);
  out.speech.assign(frames, 0);
  out.log_f0.assign(frames, 0.f);
  std::vector<double> energy(frames);
  std::vector<std::complex<double>> buf(kFft);
  std::vector<double> frame(win);
  for (size_t f = 0; f < frames; ++f) {
    const int16_t* s = samples + f * hop;
    // The pre-emphasis needs the sample before the window; the first frame has none and uses its
    // own first sample, so that no jump appears at the edge.
    double prev = f * hop > 0 ? s[-1] : s[0];
    double e = 0;
    for (int i = 0; i < win; ++i) {
      double v = double(s[i]) - 0.97 * prev;
      prev = s[i];
      frame[i] = v * hamming[i];
      e += double(s[i]) * s[i];
    }
    energy[f] = 10 * std::log10(e / win + 1.0);
    std::fill(buf.begin(), buf.end(), 0);
    for (int i = 0; i < win; ++i) buf[i] = frame[i];
    fft(buf);
    std::array<double, kMel> mel{};
    for (int m = 0; m < kMel; ++m) {
      double sum = 0;
      for (auto [k, w] : bank.filters[m]) sum += w * std::norm(buf[k]);
      mel[m] = std::log(sum + 1e-3);
    }
    for (int c = 1; c < kCeps; ++c) {
      double v = 0;
      for (int m = 0; m < kMel; ++m) v += bank.dct[c][m] * mel[m];
      out.cepstrum[f][c - 1] = float(v);
    }
  }

  // Only the loud frames speak for the voice: within 30 dB of the stretch's loud end.
  std::vector<double> sorted = energy;
  std::sort(sorted.begin(), sorted.end());
  // The 95th percentile and not the maximum, so that a few frames of a knock or click in a long
  // stretch do not set the level.
  double loud = sorted[size_t(sorted.size() * 0.95)];
  // With a loud end of 70 dB the limit is 40; with one of 50 the fixed floor of 30 dB decides.
  for (size_t f = 0; f < frames; ++f) out.speech[f] = energy[f] > loud - 30 && energy[f] > 30;

  // Pitch at every other loud frame, over 40 ms windows.
  const int pwin = sample_rate / 25;
  std::vector<double> x(pwin);
  bool measure = true;
  for (size_t f = 0; f < frames; ++f) {
    if (!out.speech[f]) continue;
    const bool now = measure;
    measure = !measure;
    size_t start = f * hop;
    if (!now || start + pwin > count) continue;
    double mean = 0;
    for (int k = 0; k < pwin; ++k) mean += samples[start + k];
    mean /= pwin;
    for (int k = 0; k < pwin; ++k) x[k] = samples[start + k] - mean;
    double f0 = pitch_hz(x.data(), pwin, sample_rate);
    if (f0 > 0) out.log_f0[f] = float(std::log2(f0));
  }
  return out;
}

// Means come first, then deviations, then pitch level and spread: the reference tables are indexed
// in this order, so it must not change here alone. Too few frames, or fewer than 10 loud ones,
// give an empty result.
std::vector<float> voice_statistics(const VoiceFrames& frames, size_t first, size_t last) {
  last = std::min(last, frames.size());
  if (first >= last || last - first < kMinStatisticsFrames) return {};
  std::vector<size_t> speech;
  for (size_t f = first; f < last; ++f)
    if (frames.speech[f]) speech.push_back(f);
  if (speech.size() < 10) return {};

  std::vector<float> out;
  for (int c = 0; c < kCepstra; ++c) {
    double m = 0;
    for (size_t f : speech) m += frames.cepstrum[f][c];
    out.push_back(float(m / double(speech.size())));
  }
  for (int c = 0; c < kCepstra; ++c) {
    double m = out[c], v = 0;
    for (size_t f : speech) v += (frames.cepstrum[f][c] - m) * (frames.cepstrum[f][c] - m);
    out.push_back(float(std::sqrt(v / double(speech.size()))));
  }

  std::vector<double> log_f0;
  for (size_t f : speech)
    if (frames.log_f0[f] > 0) log_f0.push_back(frames.log_f0[f]);
  double level = 0, spread = 0;
  // Median and quartile range, so that a few octave errors hardly move them; with 3 values the
  // quartiles are the lowest and the highest.
  if (log_f0.size() >= 3) {
    std::sort(log_f0.begin(), log_f0.end());
    level = log_f0[log_f0.size() / 2];
    double q1 = log_f0[log_f0.size() / 4], q3 = log_f0[log_f0.size() * 3 / 4];
    spread = q3 - q1;
  } else {
    level = kReferenceCentre[2 * kCepstra];  // unvoiced: no evidence either way
    spread = kReferenceCentre[2 * kCepstra + 1];
  }
  out.push_back(float(level));
  out.push_back(float(spread));
  return out;
}

// Statistics of the wrong length, empty ones included, give an empty embedding, which
// cluster_speakers reads as too short to judge. Unit length keeps the direction in which a voice
// differs from the reference and drops how far.
std::vector<float> voice_embedding(const std::vector<float>& stats) {
  if (stats.size() != kStatCount) return {};
  std::vector<float> e(kStatCount);
  double norm = 0;
  for (size_t i = 0; i < kStatCount; ++i) {
    e[i] = float((stats[i] - kReferenceCentre[i]) / kReferenceScale[i]);
    norm += double(e[i]) * e[i];
  }
  norm = std::sqrt(norm);
  if (norm > 0)
    for (auto& v : e) v = float(v / norm);
  return e;
}

// Vectors that cannot be compared (empty, of different lengths, all zero) give 0, which the
// clustering turns into a distance of 1.
double cosine(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.empty() || a.size() != b.size()) return 0;
  double dot = 0, na = 0, nb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    dot += double(a[i]) * b[i];
    na += double(a[i]) * a[i];
    nb += double(b[i]) * b[i];
  }
  if (na <= 0 || nb <= 0) return 0;
  return dot / std::sqrt(na * nb);
}

std::vector<int> cluster_speakers(const std::vector<ClusterInput>& items, std::optional<int> speakers,
                                  double stop_distance, double min_seconds, const std::vector<ClusterInput>* scale) {
  const size_t n = items.size();
  std::vector<int> label(n, -1);
  // Short utterances have noisy statistics: the speakers are found from the longer ones, and the
  // short ones then join the speaker they are nearest to.
  std::vector<size_t> usable, brief;
  for (size_t i = 0; i < n; ++i)
    if (!items[i].embedding.empty()) (items[i].weight >= min_seconds ? usable : brief).push_back(i);
  // With no long utterance, or fewer than the speakers asked for, the brief ones are clustered
  // too, since merging can only lower the number of clusters. Sorting restores the input order, on
  // which the choice of the surviving index rests.
  if (usable.empty() || (speakers && usable.size() < size_t(*speakers))) {
    usable.insert(usable.end(), brief.begin(), brief.end());
    std::sort(usable.begin(), usable.end());
    brief.clear();
  }
  if (usable.empty()) {
    std::fill(label.begin(), label.end(), 0);
    return label;
  }

  // Weighted average linkage kept as a distance matrix updated by the Lance-Williams rule, with
  // each cluster's nearest neighbour cached, so long meetings stay near O(n^2).
  const size_t u = usable.size();
  std::vector<float> dist(u * u, 0.f);
  auto d = [&](size_t a, size_t b) -> float& { return dist[a * u + b]; };
  for (size_t a = 0; a < u; ++a)
    for (size_t b = a + 1; b < u; ++b)
      d(a, b) = d(b, a) = float(1.0 - cosine(items[usable[a]].embedding, items[usable[b]].embedding));
  std::vector<double> weight(u);
  std::vector<int> owner(u);  // cluster of each usable item
  std::vector<char> active(u, 1);
  for (size_t a = 0; a < u; ++a) {
    weight[a] = std::max(1e-3, items[usable[a]].weight);
    owner[a] = int(a);
  }
  std::vector<size_t> nn(u, 0);
  std::vector<float> nnd(u, std::numeric_limits<float>::max());
  auto refresh = [&](size_t a) {
    nnd[a] = std::numeric_limits<float>::max();
    for (size_t b = 0; b < u; ++b)
      if (b != a && active[b] && d(a, b) < nnd[a]) nnd[a] = d(a, b), nn[a] = b;
  };
  for (size_t a = 0; a < u; ++a) refresh(a);
  if (!speakers) stop_distance = scaled_stop(scale ? *scale : items, stop_distance, min_seconds);
  size_t clusters = u;
  const size_t target = speakers ? size_t(std::max(1, *speakers)) : 1;
  while (clusters > target) {
    size_t i = u;
    for (size_t a = 0; a < u; ++a)
      if (active[a] && (i == u || nnd[a] < nnd[i])) i = a;
    if (!speakers && nnd[i] > stop_distance) break;
    size_t j = nn[i];
    if (j > i) std::swap(i, j);  // keep the earlier index, so numbering stays stable
    // Must run before weight[i] grows, as it needs the weights from before the merge: clusters of
    // 6 s and 2 s at 0.2 and 0.4 from a third give (6 * 0.2 + 2 * 0.4) / 8 = 0.25.
    for (size_t k = 0; k < u; ++k)
      if (active[k] && k != i && k != j)
        d(i, k) = d(k, i) = float((weight[i] * d(i, k) + weight[j] * d(j, k)) / (weight[i] + weight[j]));
    weight[i] += weight[j];
    active[j] = 0;
    for (size_t a = 0; a < u; ++a)
      if (owner[a] == int(j)) owner[a] = int(i);
    --clusters;
    // Only the merged cluster and those whose nearest was i or j need a full search. Row j is left
    // stale, since inactive clusters are skipped.
    for (size_t k = 0; k < u; ++k) {
      if (!active[k]) continue;
      if (k == i || nn[k] == i || nn[k] == j)
        refresh(k);
      else if (d(k, i) < nnd[k])
        nnd[k] = d(k, i), nn[k] = i;
    }
  }
  for (size_t a = 0; a < u; ++a) label[usable[a]] = owner[a];
  // Brief items are compared with the clustered ones only, by weighted mean distance, so their own
  // order does not matter and they never start a cluster.
  for (size_t b : brief) {
    double best = std::numeric_limits<double>::max();
    for (size_t c = 0; c < u; ++c) {
      if (!active[c]) continue;
      double sum = 0, wsum = 0;
      for (size_t a = 0; a < u; ++a)
        if (owner[a] == int(c)) {
          sum += items[usable[a]].weight * (1.0 - cosine(items[b].embedding, items[usable[a]].embedding));
          wsum += items[usable[a]].weight;
        }
      if (wsum > 0 && sum / wsum < best) best = sum / wsum, label[b] = int(c);
    }
  }

  // Stretches too short to judge take the speaker of the utterance before them (or after).
  for (size_t i = 0; i < n; ++i)
    if (label[i] < 0) {
      // Labels given here are passed on, so a run of short stretches takes the speaker before the
      // run; only those at the very start look ahead.
      for (size_t k = i; k-- > 0;)
        if (label[k] >= 0) {
          label[i] = label[k];
          break;
        }
      if (label[i] < 0)
        for (size_t k = i + 1; k < n; ++k)
          if (label[k] >= 0) {
            label[i] = label[k];
            break;
          }
    }

  // Number clusters in order of first appearance.
  std::vector<int> remap(u, -1);
  // Cluster indices 3, 0, 3, 5 become 0, 1, 0, 2. All labels are set by now, as indexing remap
  // requires.
  int next = 0;
  for (size_t i = 0; i < n; ++i) {
    if (remap[label[i]] < 0) remap[label[i]] = next++;
    label[i] = remap[label[i]];
  }
  return label;
}

}  // namespace qv::pipeline
