/*
 * Matches the voices of a new segment to the document's cast and adds what was heard to it,
 * changing the cast in place. cast_voices first assigns every heard voice an entry, then updates
 * the sums, and last joins entries that have grown alike through join_voices. Entries are appended
 * or emptied but not removed, so the indices held in a Casting stay valid throughout.
 */
#include "editorial/cast.hh"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "pipeline/pipeline.hh"

namespace qv::editorial {

std::string cast_label(size_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "SPEAKER_%02zu", index);
  return name;
}

// gone and keep must differ, or the voice would be added to itself and then cleared.
void join_voices(std::vector<CastVoice>& cast, Casting& casting, size_t gone, size_t keep) {
  CastVoice& k = cast[keep];
  CastVoice& g = cast[gone];
  if (k.voice.empty()) k.voice.assign(g.voice.size(), 0.f);
  for (size_t d = 0; d < k.voice.size() && d < g.voice.size(); ++d) k.voice[d] += g.voice[d];
  k.seconds += g.seconds;
  if (!k.name) k.name = g.name;
  g.voice.clear();
  g.seconds = 0;
  g.name.reset();
  for (auto& h : casting.heard_as)
    if (h == gone) h = keep;
  // Earlier merges are redirected so that each leads straight to the final voice: after {3, 2},
  // joining 2 into 0 leaves {3, 0} and {2, 0}.
  for (auto& m : casting.merged)
    if (m.second == gone) m.second = keep;
  casting.merged.push_back({gone, keep});
}

Casting cast_voices(std::vector<CastVoice>& cast, const std::vector<HeardVoice>& heard) {
  struct Pair {
    double similarity;
    size_t heard, cast;
  };
  std::vector<Pair> pairs;
  for (size_t h = 0; h < heard.size(); ++h)
    for (size_t c = 0; c < cast.size(); ++c) {
      const double sim = voice_similarity(heard[h].voice, cast[c].voice);
      if (sim >= kSameVoice) pairs.push_back({sim, h, c});
    }
  // Best pairs come first, so a heard voice takes its closest cast voice unless one already
  // matched there is unlike it; it then falls back to its next best pair.
  std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.similarity > b.similarity; });
  constexpr size_t kNone = size_t(-1);
  std::vector<size_t> to(heard.size(), kNone);
  std::vector<std::vector<size_t>> taken_by(cast.size());
  for (const auto& p : pairs) {
    if (to[p.heard] != kNone) continue;
    const auto& others = taken_by[p.cast];
    const bool alike = std::all_of(others.begin(), others.end(), [&](size_t o) {
      return voice_similarity(heard[o].voice, heard[p.heard].voice) >= kSameVoice;
    });
    if (!alike) continue;
    to[p.heard] = p.cast;
    taken_by[p.cast].push_back(p.heard);
  }
  for (size_t h = 0; h < heard.size(); ++h) {
    if (to[h] == kNone) {
      // The size is read before the push, so it is the index of the new entry.
      to[h] = cast.size();
      cast.push_back({cast_label(cast.size()), std::nullopt, {}, 0});
    }
    CastVoice& c = cast[to[h]];
    if (heard[h].voice.empty()) continue;  // too little speech to say anything of the voice
    if (c.voice.size() != heard[h].voice.size()) c.voice.assign(heard[h].voice.size(), 0.f);
    for (size_t d = 0; d < c.voice.size(); ++d) c.voice[d] += float(heard[h].seconds * heard[h].voice[d]);
    c.seconds += heard[h].seconds;
  }

  Casting out{std::move(to), {}};
  // A join changes the sum of the voice kept, so similarities are computed anew each round.
  for (;;) {
    double best = kSameVoice;
    size_t keep = 0, gone = 0;
    for (size_t i = 0; i < cast.size(); ++i)
      for (size_t j = i + 1; j < cast.size(); ++j) {
        if (cast[i].name && cast[j].name && cast[i].name != cast[j].name) continue;
        const double sim = voice_similarity(cast[i].voice, cast[j].voice);
        if (sim >= best) best = sim, keep = i, gone = j;
      }
    // j starts above i, so equal indices can only mean that no pair reached the threshold.
    if (keep == gone) break;
    join_voices(cast, out, gone, keep);
  }
  return out;
}

}  // namespace qv::editorial
