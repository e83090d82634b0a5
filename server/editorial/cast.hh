// A document's cast: every voice heard in its segments under one label (numbered as the document
// first hears it), so that a voice keeps its label from segment to segment, and the name it goes
// by once a stored profile or an editor gave it one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qv::editorial {

struct CastVoice {
  std::string label;
  std::optional<std::string> name;
  std::vector<float> voice;  // what was heard of it: unit voice vectors summed, weighted by seconds
  double seconds = 0;
  const std::string& shown() const { return name ? *name : label; }
};

// A voice of a newly transcribed segment, under the segment's own label.
struct HeardVoice {
  std::string label;
  std::vector<float> voice;
  double seconds = 0;
};

struct Casting {
  std::vector<size_t> heard_as;                   // the voice of the cast each heard voice is
  std::vector<std::pair<size_t, size_t>> merged;  // (voice, the voice it turned out to be)
};

// Which voice of the cast each heard voice is. A heard voice is the cast voice it is most like,
// when at least kSameVoice alike and no other heard voice of the segment is taken for it, unless
// the two are alike as well (one voice the segment told apart in two). Voices heard for the first
// time join the cast under the next label; what was heard is added to each voice. Two voices of
// the cast that have grown that alike are then one: the later joins the earlier (and gives it
// its name, if it has none and the later had one) and stays in the cast without a voice, so
// that its label is never given again. Voices of different names stay apart.
Casting cast_voices(std::vector<CastVoice>& cast, const std::vector<HeardVoice>& heard);

// The cast's voice `gone` turns out to be `keep`: what was heard of it joins `keep` (and gives
// it its name, if it has none), `gone` stays in the cast without a voice so that its label is
// never given again, and the casting says so.
void join_voices(std::vector<CastVoice>& cast, Casting& casting, size_t gone, size_t keep);

// How alike a segment's voice and the document's must be to be taken for one. Measured on four
// synthetic voices over twelve segments: the same voice scored 0.68-0.98 against what the
// document had heard of it before, another voice at most 0.56 (a segment hears each voice for
// a few seconds only, and a voice's statistics vary with what is said).
constexpr double kSameVoice = 0.7;
// How alike a document's voice and a stored profile must be for the profile's name (unless the
// profile has a threshold of its own). A job's whole recording matches its speaker's profile at
// 0.85 and more; a voice gathered from segments did at 0.83-0.94, another voice at most 0.52.
constexpr double kNamedVoice = 0.8;

// The label of the cast's voice number `index`: SPEAKER_00, SPEAKER_01, …
std::string cast_label(size_t index);

}  // namespace qv::editorial
