// A document's cast: every voice heard in its segments under one label (numbered as the document
// first hears it), so that a voice keeps its label from segment to segment, and the name it goes
// by once a stored profile or an editor gave it one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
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

// Which voice of the cast each heard voice is (its index in the cast). A heard voice is the cast
// voice it is most like, when at least kSameVoice alike and no other heard voice of the segment
// is taken for it, unless the two are alike as well (one voice the segment told apart in two).
// Voices heard for the first time join the cast under the next label; what was heard is added
// to each voice.
std::vector<size_t> cast_voices(std::vector<CastVoice>& cast, const std::vector<HeardVoice>& heard);

// How alike a segment's voice and the document's must be to be taken for one.
constexpr double kSameVoice = 0.85;

// The label of the cast's voice number `index`: SPEAKER_00, SPEAKER_01, …
std::string cast_label(size_t index);

}  // namespace qv::editorial
