#include "turns.hh"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "media.hh"
#include "voice.hh"

namespace qv::pipeline {

namespace {

constexpr int kDim = kCepstra;
// Frames are judged in blocks of this many (0.1 s), which is also how finely a change is placed.
constexpr size_t kBlockFrames = 10;
// What a change of speaker costs inside an utterance, in log-likelihood: about what a few
// blocks of clear evidence for the other voice bring.
constexpr double kChangePenalty = 60;
// A block leans this much towards the speaker its piece was clustered to, so that without
// evidence either way the clustering stands.
constexpr double kClusterLean = 1.0;
// A speaker's model is drawn towards the whole recording's by this many frames' worth, so that a
// speaker heard briefly still has a usable one.
constexpr double kShrinkFrames = 200;
constexpr double kShrinkPitches = 50;
constexpr double kMinPitchVariance = 0.003;  // (0.055 octave)^2
// The pitch is one number, measured on every other frame, beside the cepstrum's nineteen whose
// change from frame to frame is mostly what is said, not who says it: it counts this many times.
// Chosen on synthetic voices of one meeting and a second one held out, and the test recordings.
constexpr double kPitchWeight = 6;

void check_cancel(const std::atomic<bool>& cancel) {
  if (cancel.load()) throw PipelineError("cancelled");
}

// Sums of a set of frames, from which a Gaussian is made.
struct Moments {
  double n = 0;
  std::array<double, kDim> sum{};
  std::array<std::array<double, kDim>, kDim> outer{};
  double pitches = 0, pitch_sum = 0, pitch_sq = 0;

  void add(const VoiceFrames& fr, size_t f) {
    if (fr.speech[f]) {
      n += 1;
      for (int i = 0; i < kDim; ++i) {
        sum[i] += fr.cepstrum[f][i];
        for (int j = 0; j <= i; ++j) outer[i][j] += double(fr.cepstrum[f][i]) * fr.cepstrum[f][j];
      }
    }
    if (fr.log_f0[f] > 0) {
      pitches += 1;
      pitch_sum += fr.log_f0[f];
      pitch_sq += double(fr.log_f0[f]) * fr.log_f0[f];
    }
  }
  void add(const Moments& o) {
    n += o.n;
    for (int i = 0; i < kDim; ++i) {
      sum[i] += o.sum[i];
      for (int j = 0; j <= i; ++j) outer[i][j] += o.outer[i][j];
    }
    pitches += o.pitches;
    pitch_sum += o.pitch_sum;
    pitch_sq += o.pitch_sq;
  }
};

// One speaker's voice as a full-covariance Gaussian of the cepstrum and a Gaussian of the pitch.
class VoiceModel {
 public:
  VoiceModel(const Moments& m, const Moments& all) {
    std::array<double, kDim> mean_all{};
    for (int i = 0; i < kDim; ++i) {
      mean_[i] = m.n > 0 ? m.sum[i] / m.n : all.sum[i] / std::max(1.0, all.n);
      mean_all[i] = all.sum[i] / std::max(1.0, all.n);
    }
    // Covariance about this speaker's mean, drawn towards the recording's.
    std::array<std::array<double, kDim>, kDim> cov{};
    for (int i = 0; i < kDim; ++i)
      for (int j = 0; j <= i; ++j) {
        double own = m.outer[i][j] - m.n * mean_[i] * mean_[j] - mean_[i] * (m.sum[j] - m.n * mean_[j]) -
                     mean_[j] * (m.sum[i] - m.n * mean_[i]);
        double global = all.n > 0 ? all.outer[i][j] / all.n - mean_all[i] * mean_all[j] : (i == j);
        cov[i][j] = cov[j][i] = (own + kShrinkFrames * global) / (m.n + kShrinkFrames);
      }
    for (int i = 0; i < kDim; ++i) cov[i][i] += 1e-3;
    // Cholesky factor, kept to solve with.
    log_det_ = 0;
    for (int j = 0; j < kDim; ++j) {
      double s = cov[j][j];
      for (int k = 0; k < j; ++k) s -= chol_[j][k] * chol_[j][k];
      s = std::max(s, 1e-6);
      chol_[j][j] = std::sqrt(s);
      log_det_ += 2 * std::log(chol_[j][j]);
      for (int i = j + 1; i < kDim; ++i) {
        double t = cov[i][j];
        for (int k = 0; k < j; ++k) t -= chol_[i][k] * chol_[j][k];
        chol_[i][j] = t / chol_[j][j];
      }
    }
    const double all_pitch = all.pitches > 0 ? all.pitch_sum / all.pitches : 0;
    const double all_var =
        all.pitches > 1 ? std::max(kMinPitchVariance, all.pitch_sq / all.pitches - all_pitch * all_pitch) : 1.0;
    pitch_mean_ = (m.pitch_sum + kShrinkPitches * all_pitch) / (m.pitches + kShrinkPitches);
    double own_var = m.pitch_sq - 2 * pitch_mean_ * m.pitch_sum + m.pitches * pitch_mean_ * pitch_mean_;
    pitch_var_ = std::max(kMinPitchVariance, (own_var + kShrinkPitches * all_var) / (m.pitches + kShrinkPitches));
  }

  // Log-likelihood of a frame, up to a constant shared by every model.
  double score(const VoiceFrames& fr, size_t f) const {
    double s = 0;
    if (fr.speech[f]) {
      std::array<double, kDim> y{};
      double q = 0;
      for (int i = 0; i < kDim; ++i) {
        double t = fr.cepstrum[f][i] - mean_[i];
        for (int k = 0; k < i; ++k) t -= chol_[i][k] * y[k];
        y[i] = t / chol_[i][i];
        q += y[i] * y[i];
      }
      s -= 0.5 * (q + log_det_);
    }
    if (fr.log_f0[f] > 0) {
      double d = fr.log_f0[f] - pitch_mean_;
      s -= kPitchWeight * 0.5 * (d * d / pitch_var_ + std::log(pitch_var_));
    }
    return s;
  }

 private:
  std::array<double, kDim> mean_{};
  std::array<std::array<double, kDim>, kDim> chol_{};
  double log_det_ = 0;
  double pitch_mean_ = 0, pitch_var_ = 1;
};

// The speaker of each block: the best path through the blocks' scores, where a change costs
// kChangePenalty, and no run shorter than min_blocks survives.
std::vector<int> best_path(const std::vector<std::vector<double>>& score, size_t min_blocks) {
  const size_t n = score.size(), k = score.empty() ? 0 : score[0].size();
  std::vector<int> path(n, 0);
  if (n == 0 || k == 0) return path;
  std::vector<std::vector<int>> from(n, std::vector<int>(k, 0));
  std::vector<double> total = score[0], next(k);
  for (size_t b = 1; b < n; ++b) {
    size_t best = 0;
    for (size_t c = 1; c < k; ++c)
      if (total[c] > total[best]) best = c;
    for (size_t c = 0; c < k; ++c) {
      const double change = total[best] - kChangePenalty;
      if (best != c && change > total[c]) {
        next[c] = change + score[b][c];
        from[b][c] = int(best);
      } else {
        next[c] = total[c] + score[b][c];
        from[b][c] = int(c);
      }
    }
    total.swap(next);
  }
  int c = int(std::max_element(total.begin(), total.end()) - total.begin());
  for (size_t b = n; b-- > 0;) {
    path[b] = c;
    c = from[b][c];
  }
  // Runs too short to be a turn go to the neighbour whose voice fits them better.
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t b = 0; b < n;) {
      size_t e = b;
      while (e < n && path[e] == path[b]) ++e;
      if (e - b < min_blocks && (b > 0 || e < n)) {
        int before = b > 0 ? path[b - 1] : -1, after = e < n ? path[e] : -1;
        double fit_before = 0, fit_after = 0;
        for (size_t i = b; i < e; ++i) {
          if (before >= 0) fit_before += score[i][before];
          if (after >= 0) fit_after += score[i][after];
        }
        int to = before < 0 ? after : after < 0 ? before : fit_before >= fit_after ? before : after;
        for (size_t i = b; i < e; ++i) path[i] = to;
        changed = true;
        break;
      }
      b = e;
    }
  }
  return path;
}

// Speech without a pause: utterances that follow one another only cut for length. The speaker
// of a stretch is judged over all of it, so that a turn counts whole wherever such a cut fell.
struct Stretch {
  size_t first = 0, last = 0;  // its utterances, [first, last)
  double start = 0, end = 0;   // seconds in the recording
};

// Frames [first, last) of one stretch, with the speaker they were given.
struct Piece {
  size_t stretch = 0;
  size_t first = 0, last = 0;
  int speaker = 0;
};

class Reading {
 public:
  Reading(const std::vector<Stretch>& stretches, std::vector<VoiceFrames> frames, const std::atomic<bool>& cancel)
      : stretches_(stretches), frames_(std::move(frames)), cancel_(cancel) {}

  const VoiceFrames& frames(size_t s) const { return frames_[s]; }

  ClusterInput input(const Piece& p) const {
    ClusterInput in;
    in.embedding = voice_embedding(voice_statistics(frames_[p.stretch], p.first, p.last));
    const auto& s = stretches_[p.stretch];
    in.weight = p.first == 0 && p.last >= frames_[p.stretch].size() ? std::max(0.1, s.end - s.start)
                                                                    : double(p.last - p.first) * kFrameSeconds;
    return in;
  }

  // Gives each piece its speaker; the distances between `scale` set how far apart voices are
  // (the pieces themselves when null).
  void cluster(std::vector<Piece>& pieces, std::optional<int> speakers, const std::vector<ClusterInput>* scale) const {
    std::vector<ClusterInput> items;
    for (const auto& p : pieces) items.push_back(input(p));
    auto label = cluster_speakers(items, speakers, kSpeakerStopDistance, kMinClusterSeconds, scale);
    for (size_t i = 0; i < pieces.size(); ++i) pieces[i].speaker = label[i];
  }

  // Every stretch read again against each speaker's voice, block by block: the runs of one
  // speaker it holds, as pieces.
  std::vector<Piece> resegment(const std::vector<Piece>& pieces) const {
    int clusters = 0;
    for (const auto& p : pieces) clusters = std::max(clusters, p.speaker + 1);
    Moments all;
    std::vector<Moments> of(static_cast<size_t>(clusters));
    for (const auto& p : pieces)
      for (size_t f = p.first; f < p.last; ++f) of[size_t(p.speaker)].add(frames_[p.stretch], f);
    for (const auto& m : of) all.add(m);
    std::vector<VoiceModel> models;
    if (clusters > 1)
      for (const auto& m : of) models.emplace_back(m, all);

    std::vector<Piece> runs;
    size_t next = 0;
    for (size_t u = 0; u < frames_.size(); ++u) {
      check_cancel(cancel_);
      const VoiceFrames& fr = frames_[u];
      const size_t blocks = (fr.size() + kBlockFrames - 1) / kBlockFrames;
      std::vector<std::vector<double>> score(blocks, std::vector<double>(size_t(std::max(clusters, 1)), 0.0));
      int first_speaker = -1;
      for (; next < pieces.size() && pieces[next].stretch == u; ++next) {
        const Piece& p = pieces[next];
        if (first_speaker < 0) first_speaker = p.speaker;
        for (size_t b = p.first / kBlockFrames; b < blocks && b * kBlockFrames < p.last; ++b)
          score[b][size_t(p.speaker)] += kClusterLean;
      }
      if (blocks == 0) {
        runs.push_back({u, 0, 0, std::max(first_speaker, 0)});
        continue;
      }
      if (!models.empty())
        for (size_t b = 0; b < blocks; ++b)
          for (size_t f = b * kBlockFrames; f < std::min(fr.size(), (b + 1) * kBlockFrames); ++f)
            for (size_t c = 0; c < models.size(); ++c) score[b][c] += models[c].score(fr, f);
      const auto path = best_path(score, size_t(kMinTurnSeconds / (double(kBlockFrames) * kFrameSeconds)));
      for (size_t b = 0; b < blocks;) {
        size_t e = b;
        while (e < blocks && path[e] == path[b]) ++e;
        runs.push_back({u, b * kBlockFrames, std::min(fr.size(), e * kBlockFrames), path[b]});
        b = e;
      }
    }
    return runs;
  }

 private:
  const std::vector<Stretch>& stretches_;
  std::vector<VoiceFrames> frames_;
  const std::atomic<bool>& cancel_;
};

}  // namespace

Turns find_turns(const int16_t* samples, size_t count, const std::vector<Utterance>& utterances, bool diarize,
                 std::optional<int> speakers, const std::atomic<bool>& cancel) {
  const size_t n = utterances.size();
  std::vector<Stretch> stretches;
  for (size_t u = 0; u < n; ++u) {
    if (stretches.empty() || !utterances[u].follows || !diarize)
      stretches.push_back({u, u + 1, utterances[u].start, utterances[u].end});
    else
      stretches.back().last = u + 1, stretches.back().end = utterances[u].end;
  }
  std::vector<VoiceFrames> all_frames(stretches.size());
  std::vector<double> origin(stretches.size());  // time of each stretch's first frame
  for (size_t s = 0; s < stretches.size(); ++s) {
    check_cancel(cancel);
    size_t b = std::min(count, size_t(std::max(0.0, stretches[s].start) * kSampleRate));
    size_t e = std::max(b, std::min(count, size_t(stretches[s].end * kSampleRate)));
    all_frames[s] = voice_frames(samples + b, e - b, kSampleRate);
    origin[s] = double(b) / kSampleRate;
  }
  const Reading reading(stretches, std::move(all_frames), cancel);
  if (speakers && *speakers <= 0) speakers.reset();
  auto frame_of = [&](size_t s, double t) {
    return std::min(reading.frames(s).size(), size_t(std::max(0.0, std::round((t - origin[s]) / kFrameSeconds))));
  };

  // The speaker of every stretch: first of pieces of about kPieceSeconds, each likely to hold one
  // voice, clustered on the scale of whole utterances; then of the runs of one speaker that the
  // first reading found, clustered again, so that voices are judged on whole turns.
  std::vector<Piece> pieces;
  std::vector<ClusterInput> whole;
  for (size_t s = 0; s < stretches.size(); ++s) {
    for (size_t u = stretches[s].first; u < stretches[s].last; ++u) {
      ClusterInput in = reading.input({s, frame_of(s, utterances[u].start), frame_of(s, utterances[u].end), 0});
      in.weight = std::max(0.1, utterances[u].end - utterances[u].start);
      whole.push_back(std::move(in));
    }
    const size_t len = reading.frames(s).size();
    const size_t per_piece = size_t(kPieceSeconds / kFrameSeconds);
    const size_t parts = diarize ? std::max<size_t>(1, size_t(std::lround(double(len) / double(per_piece)))) : 1;
    for (size_t p = 0; p < parts; ++p) pieces.push_back({s, len * p / parts, len * (p + 1) / parts, 0});
  }
  if (diarize && !pieces.empty()) {
    reading.cluster(pieces, speakers, &whole);
    pieces = reading.resegment(pieces);
    reading.cluster(pieces, speakers, nullptr);
    pieces = reading.resegment(pieces);
  }

  // Turns: the runs of one speaker that hold words, never across utterances; a change lies where
  // the frames say.
  Turns out;
  std::vector<size_t> turn_stretch;
  size_t next = 0;
  for (size_t s = 0; s < stretches.size(); ++s) {
    struct Run {
      double start, end;
      int speaker;
      std::vector<Word> words;
    };
    std::vector<Run> of_stretch;
    for (; next < pieces.size() && pieces[next].stretch == s; ++next) {
      const Piece& p = pieces[next];
      of_stretch.push_back(
          {origin[s] + double(p.first) * kFrameSeconds, origin[s] + double(p.last) * kFrameSeconds, p.speaker, {}});
    }
    for (size_t u = stretches[s].first; u < stretches[s].last; ++u) {
      const Utterance& utt = utterances[u];
      std::vector<Run> runs;
      for (const auto& r : of_stretch)
        if (r.end > utt.start && r.start < utt.end) runs.push_back(r);
      if (runs.empty()) {
        // Too short to have frames of its own: the speaker of the nearest run.
        int speaker = 0;
        double nearest = std::numeric_limits<double>::max();
        for (const auto& r : of_stretch) {
          const double d = std::max(r.start - utt.end, utt.start - r.end);
          if (d < nearest) nearest = d, speaker = r.speaker;
        }
        runs.push_back({utt.start, utt.end, speaker, {}});
      }
      runs.front().start = utt.start;
      runs.back().end = utt.end;
      for (const auto& w : utt.words) {
        const double mid = (w.start + w.end) / 2;
        size_t r = 0;
        while (r + 1 < runs.size() && mid >= runs[r].end) ++r;
        runs[r].words.push_back(w);
      }
      // A run without a word is left out: its time is nobody's row. Neighbours of one speaker join.
      std::vector<Run> kept;
      for (auto& r : runs) {
        if (r.words.empty()) continue;
        if (!kept.empty() && kept.back().speaker == r.speaker && kept.back().end == r.start) {
          kept.back().end = r.end;
          kept.back().words.insert(kept.back().words.end(), r.words.begin(), r.words.end());
        } else {
          kept.push_back(std::move(r));
        }
      }
      for (auto& r : kept) {
        out.turns.push_back({r.start, r.end, std::move(r.words), r.speaker});
        turn_stretch.push_back(s);
      }
    }
  }
  int clusters = 0;
  for (const auto& t : out.turns) clusters = std::max(clusters, t.speaker + 1);

  // Speakers numbered as they first speak, each with its voice over all its turns.
  std::vector<int> renumber(size_t(std::max(clusters, 1)), -1);
  int numbered = 0;
  for (auto& t : out.turns) {
    if (renumber[size_t(t.speaker)] < 0) renumber[size_t(t.speaker)] = numbered++;
    t.speaker = renumber[size_t(t.speaker)];
  }
  std::vector<std::vector<double>> sum(static_cast<size_t>(numbered));
  out.speakers.resize(size_t(numbered));
  for (size_t i = 0; i < out.turns.size(); ++i) {
    const Turn& t = out.turns[i];
    const size_t st = turn_stretch[i];
    auto& sp = out.speakers[size_t(t.speaker)];
    ++sp.turns;
    const size_t first = size_t(std::max(0.0, (t.start - origin[st]) / kFrameSeconds));
    const size_t last = size_t(std::max(0.0, (t.end - origin[st]) / kFrameSeconds));
    auto e = voice_embedding(voice_statistics(reading.frames(st), first, last));
    if (e.empty()) continue;
    auto& s = sum[static_cast<size_t>(t.speaker)];
    if (s.empty()) s.assign(e.size(), 0);
    for (size_t d = 0; d < s.size(); ++d) s[d] += (t.end - t.start) * e[d];
  }
  for (size_t c = 0; c < sum.size(); ++c) {
    double norm = 0;
    for (double x : sum[c]) norm += x * x;
    norm = std::sqrt(norm);
    for (double x : sum[c]) out.speakers[c].embedding.push_back(float(norm > 0 ? x / norm : 0));
  }
  return out;
}

}  // namespace qv::pipeline
