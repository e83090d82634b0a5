// The transcription pipeline as the job runner sees it: one recording in, one finished
// transcript (and its output files) out. Everything below this header — decoding, the speech
// engine, speaker clustering, output writers — is free to change behind it.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qv {

struct ModelEntry {
  std::string name;         // as the client shows and sends it
  bool downloaded = false;  // present on disk and usable now
  double size_mb = 0;       // size on disk (or expected size when not downloaded)
  std::string engine;       // which engine runs it
  std::string language;     // the language it recognises, as a code such as "en"; empty: not known
};

// The language code of a language as a user writes it: "en-US", "en_us" and "EN" are all "en".
std::string language_prefix(const std::string& lang);

struct JobSpec {
  std::string job_id;
  std::string original_filename;
  std::string requested_model;          // may be empty or unknown: the default model runs then
  std::optional<std::string> language;  // as the user typed it
  std::optional<int> num_speakers;
  bool diarize = true;
  std::vector<std::string> output_formats;  // from json, txt, srt, docx
  std::string output_name_template;         // empty: the server's default
  std::string created_at;                   // ISO 8601, for {date} and {time}
  long seq = 1;                             // for {seq:03d}: the job's sequence number
};

struct Segment {
  double start = 0;
  double end = 0;
  std::string speaker;
  std::string text;
};

struct SpeakerVoice {
  std::string label;             // "SPEAKER_00", …
  std::vector<float> embedding;  // mean voice feature vector of the speaker's utterances
  int utterances = 0;
};

struct TranscriptResult {
  double duration = 0;
  std::string model_used;  // the model that really ran
  std::string language;    // language the engine ran in
  std::vector<Segment> segments;
  std::vector<std::string> speakers;                              // distinct labels in order of first appearance
  std::vector<SpeakerVoice> voices;                               // one per label, for enrolment and matching
  std::vector<std::pair<std::string, std::string>> output_files;  // format -> file name, in request order
};

// Called from the worker thread; fraction in [0, 1), stage is a short text for people.
using ProgressFn = std::function<void(double fraction, const std::string& stage)>;

struct PipelineError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// download_model was given a name that no engine knows (the server answers 404).
struct UnknownModel : PipelineError {
  using PipelineError::PipelineError;
};

class Pipeline {
 public:
  virtual ~Pipeline() = default;
  virtual std::vector<ModelEntry> models() const = 0;
  virtual std::string default_model() const = 0;
  // Installs a model; throws PipelineError with a reason for people when it cannot.
  virtual void download_model(const std::string& name) = 0;
  // Runs the whole job. Output files are written into out_dir. Throws PipelineError on failure.
  // cancel is polled between stages and chunks; when set, the run throws PipelineError("cancelled").
  virtual TranscriptResult run(const std::string& input_path, const std::string& out_dir, const JobSpec& spec,
                               const ProgressFn& progress, const std::atomic<bool>& cancel) = 0;
};

// How long a loaded recogniser (about 90 MB, half a second to load) waits for the next job before
// it is unloaded and its memory given back to the system.
constexpr std::chrono::milliseconds kRecognizerIdleRelease = std::chrono::seconds(30);

// The pipeline of this server: ffmpeg decoding, PocketSphinx recognition, voice-feature clustering.
// models_dir is where downloaded models would live (under the server's data directory).
// Concurrent runs share one budget of recognisers (each a thread and about 90 MB): recognizers,
// or the machine's cores when 0 or not given.
std::unique_ptr<Pipeline> make_default_pipeline(const std::string& models_dir);
std::unique_ptr<Pipeline> make_default_pipeline(const std::string& models_dir, size_t recognizers,
                                                std::chrono::milliseconds idle_release = kRecognizerIdleRelease);

// The processor count this process may use (its CPU affinity, as taskset or a container sets it).
size_t available_cores();

// Cosine similarity of two voice embeddings, for matching speakers against stored profiles.
double voice_similarity(const std::vector<float>& a, const std::vector<float>& b);

// Two speaker voices at or above this similarity are taken to be the same person. Measured on
// whole-recording voices: the same voice in two recordings scored 0.90-0.95, different voices
// at most 0.78.
constexpr double kVoiceMatchThreshold = 0.85;

}  // namespace qv
