// The demo's recordings, made from a script: every line spoken by its person's voice (espeak-ng),
// and for each part a video (ffmpeg) that shows who speaks and which agenda item is on.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "app/demo/council.hh"

namespace qv::demo {

// A line as it lies in its part's recording.
struct SpokenLine {
  const Line* line = nullptr;
  double start = 0, end = 0;  // seconds into the part
};

struct PartRecording {
  std::string file;  // a WebM video with its sound
  double duration = 0;
  std::vector<SpokenLine> lines;
};

// Makes the parts' recordings in stage (an existing folder), part-01.webm and on; `date` is
// shown in each picture's corner. Throws std::runtime_error naming what failed; a set cancel
// stops the tool that runs.
std::vector<PartRecording> record(const Script& script, const std::string& date, const std::string& stage,
                                  const std::atomic<bool>& cancel);

// A filter option value as ffmpeg reads it inside a filter graph: its own escapes, then the graph's.
std::string filter_value(const std::string& value);

}  // namespace qv::demo
