// Recordings made at test time: real speech from pocketsphinx-testdata, synthetic voices from
// espeak-ng, joined and converted with sox and ffmpeg.
#pragma once

#include <string>
#include <vector>

#include "test_util.hh"

inline const std::vector<std::string> kSentences = {
    "The committee will now come to order and the clerk will call the roll.",
    "I move that we approve the minutes of the last meeting as distributed.",
    "The budget for the coming year includes new funding for the public library.",
    "Residents have raised concerns about traffic on the main road near the school.",
    "We should hear from the planning department before we take a vote on this item.",
    "Thank you all for coming tonight, we have a full agenda ahead of us.",
};

struct VoiceRecording {
  std::string path;
  std::vector<std::pair<double, double>> spans;  // start and end of each utterance, seconds
};

inline double seconds_of(const std::string& wav) {
  auto r = qv::pipeline::run_process({"soxi", "-D", wav});
  return r.exit_code == 0 ? std::stod(r.out) : 0.0;
}

// One WAV of the given utterances, each spoken by its voice, with `pause` seconds of silence
// between. Without a pause, espeak-ng's own silence at both ends of each is trimmed, so that one
// voice follows the other at once.
inline VoiceRecording make_voices(const std::string& dir, const std::string& name,
                                  const std::vector<std::pair<std::string, std::string>>& voice_and_text,
                                  double pause = 0.8) {
  VoiceRecording rec;
  double at = 0;
  std::vector<std::string> sox = {"sox"};
  std::string silence = dir + "/silence-" + name + ".wav";
  if (pause > 0)
    run_tool({"sox", "-n", "-r", "22050", "-c", "1", "-b", "16", silence, "trim", "0", std::to_string(pause)});
  for (size_t i = 0; i < voice_and_text.size(); ++i) {
    std::string part = dir + "/" + name + "-part" + std::to_string(i) + ".wav";
    run_tool({"espeak-ng", "-v", voice_and_text[i].first, "-w", part, voice_and_text[i].second});
    if (pause <= 0) {
      std::string trimmed = dir + "/" + name + "-trimmed" + std::to_string(i) + ".wav";
      run_tool(
          {"sox", part, trimmed, "silence", "1", "0.01", "1%", "reverse", "silence", "1", "0.01", "1%", "reverse"});
      part = trimmed;
    } else if (i > 0) {
      sox.push_back(silence);
      at += pause;
    }
    sox.push_back(part);
    double len = seconds_of(part);
    rec.spans.push_back({at, at + len});
    at += len;
  }
  rec.path = dir + "/" + name + ".wav";
  sox.push_back(rec.path);
  run_tool(sox);
  return rec;
}

// goforward.raw ("go forward ten meters") as a WAV file.
inline std::string make_goforward(const std::string& dir) {
  std::string out = dir + "/goforward.wav";
  run_tool(
      {"sox", "-t", "raw", "-r", "16000", "-e", "signed", "-b", "16", "-c", "1", kTestData + "/goforward.raw", out});
  return out;
}
