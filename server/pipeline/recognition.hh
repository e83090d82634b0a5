// Recognition shared by every running job. A recording's speech is cut at pauses into pieces of
// at most kMaxPieceSeconds, and the pieces of all jobs take turns on one budget of threads
// (normally the machine's cores), each thread using a recogniser kept loaded between pieces.
// So one short recording uses many cores, and many recordings together use no more than the
// budget of threads and recognisers.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "engine.hh"
#include "vad.hh"

namespace qv::pipeline {

constexpr double kMaxPieceSeconds = 20;

// A run of whole regions, [first, last): pieces never cut inside an utterance.
struct Piece {
  size_t first = 0;
  size_t last = 0;
};

// Consecutive regions grouped into the fewest pieces of at most max_samples of speech each,
// about equal in speech; a region longer than that is a piece of its own.
std::vector<Piece> make_pieces(const std::vector<Region>& regions, size_t max_samples);

class Recognition {
 public:
  // budget: threads and recognisers for all jobs together; 0 means available_cores().
  // Recognisers left idle for idle_release are unloaded, returning their memory to the system.
  explicit Recognition(const Engine& engine, size_t budget = 0,
                       std::chrono::milliseconds idle_release = kRecognizerIdleRelease);
  ~Recognition();
  Recognition(const Recognition&) = delete;
  Recognition& operator=(const Recognition&) = delete;

  // Words of each region, times relative to the region's first sample. Blocks until done;
  // progress (the fraction of speech recognised) is called on the calling thread only. Throws
  // PipelineError("cancelled") once cancel is set, or the first engine failure.
  std::vector<std::vector<Word>> run(const EngineModel& model, const int16_t* samples,
                                     const std::vector<Region>& regions, const std::atomic<bool>& cancel,
                                     const std::function<void(double)>& progress);

  size_t budget() const;
  // Recognisers loaded now, in use or idle.
  size_t loaded() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::pipeline
