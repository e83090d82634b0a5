// The speech engine seam: an engine knows which models it can run and opens a recogniser on one.
// A recogniser is used by one thread at a time and serves many pieces of many jobs in turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pipeline.hh"

namespace qv::pipeline {

struct Word {
  double start = 0;  // seconds from the start of the utterance fed
  double end = 0;
  std::string text;
};

struct AudioSpan {
  const int16_t* samples = nullptr;  // 16 kHz mono
  size_t count = 0;
};

class Recognizer {
 public:
  virtual ~Recognizer() = default;
  // Starts a piece of a recording: any utterance in progress is dropped, nothing learnt from
  // earlier audio carries over, word times count from zero again, and the channel is estimated
  // from the given speech (normally the piece's own, about to be fed). So a piece's words depend
  // on the piece alone, not on which recogniser heard it or what it heard before.
  virtual void start_piece(const std::vector<AudioSpan>& speech) = 0;
  virtual void begin_utterance() = 0;
  // 16 kHz mono samples of the current utterance, in as many calls as the caller likes.
  virtual void feed(const int16_t* samples, size_t count) = 0;
  // Ends the utterance and returns its words with times relative to its first sample.
  virtual std::vector<Word> end_utterance() = 0;
};

struct EngineModel {
  ModelEntry entry;
  std::string language;  // e.g. "en"
  std::string acoustic_dir, dictionary, language_model;
};

class Engine {
 public:
  virtual ~Engine() = default;
  virtual std::string name() const = 0;
  // Models installed now (rescanned on each call, so models put in place by hand show up).
  virtual std::vector<EngineModel> installed_models() const = 0;
  virtual std::unique_ptr<Recognizer> open(const EngineModel& model) const = 0;
};

// PocketSphinx with the models of the system's pocketsphinx packages and any model unpacked into
// models_dir/<name>/ (an acoustic model folder with mdef, a .dict and a .lm/.lm.bin/.lm.DMP).
std::unique_ptr<Engine> make_pocketsphinx_engine(
    const std::string& models_dir, const std::string& system_models_dir = "/usr/share/pocketsphinx/model");

}  // namespace qv::pipeline
