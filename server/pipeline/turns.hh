// Who speaks when. Utterances (stretches of speech between pauses) are cut into pieces short
// enough to hold one voice, the pieces are clustered into speakers, and every utterance is then
// read again frame by frame against a model of each speaker's voice, so that an utterance in
// which the speaker changes without a pause is cut where the change is.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine.hh"

namespace qv::pipeline {

struct Utterance {
  double start = 0;  // seconds in the recording
  double end = 0;
  std::vector<Word> words;  // times in the recording
  // The speech of the utterance before goes on into this one without a pause: it was only cut
  // there for length.
  bool follows = false;
};

struct Turn {
  double start = 0;
  double end = 0;
  std::vector<Word> words;
  int speaker = 0;  // speakers are numbered in order of first appearance
};

struct Speaker {
  std::vector<float> embedding;  // the voice over all its turns, unit length
  int turns = 0;
};

struct Turns {
  std::vector<Turn> turns;  // in order; every word of the utterances is in exactly one
  std::vector<Speaker> speakers;
};

// Pieces longer than this are cut before clustering; a piece holds at least kMinTurnSeconds.
constexpr double kPieceSeconds = 3.0;
// A change of speaker is only taken where both sides hold at least this much of the utterance.
constexpr double kMinTurnSeconds = 1.0;

// speakers: how many there are, when known. Without diarisation everything is one speaker and
// no utterance is cut. Throws PipelineError("cancelled") once cancel is set.
Turns find_turns(const int16_t* samples, size_t count, const std::vector<Utterance>& utterances, bool diarize,
                 std::optional<int> speakers, const std::atomic<bool>& cancel);

}  // namespace qv::pipeline
