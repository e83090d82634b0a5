#include "pipeline.hh"

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

#include "engine.hh"
#include "media.hh"
#include "outputs.hh"
#include "recognition.hh"
#include "turns.hh"
#include "vad.hh"
#include "voice.hh"

namespace fs = std::filesystem;

namespace qv {

double voice_similarity(const std::vector<float>& a, const std::vector<float>& b) { return pipeline::cosine(a, b); }

namespace pipeline {
namespace {

// Stage boundaries of the progress fraction.
constexpr double kDecodeEnd = 0.10;
constexpr double kTranscribeEnd = 0.82;
constexpr double kSpeakersEnd = 0.92;
constexpr double kWritingAt = 0.95;

const char* kDefaultModel = "en-us";

// Models that exist for PocketSphinx but are not shipped by this system's packages, and the
// Whisper names clients often ask for: known, but this server cannot fetch them.
const std::set<std::string> kKnownElsewhere = {"de-de", "es-es", "fr-fr", "it-it", "nl-nl",
                                               "pt-br", "ru-ru", "zh-cn", "el-gr", "hi-in"};
const std::set<std::string> kWhisperNames = {"tiny",     "tiny.en",  "base",           "base.en", "small",
                                             "small.en", "medium",   "medium.en",      "large",   "large-v1",
                                             "large-v2", "large-v3", "large-v3-turbo", "turbo"};

// The engine gives lower-case words; people read sentences.
std::string sentence_case(const std::vector<Word>& words) {
  std::string text;
  for (const auto& w : words) {
    std::string word = w.text;
    if (word == "i" || word.rfind("i'", 0) == 0) word[0] = 'I';
    text += (text.empty() ? "" : " ") + word;
  }
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = char(text[0] - 'a' + 'A');
  return text;
}

std::string speaker_label(int index) {
  char name[32];
  std::snprintf(name, sizeof name, "SPEAKER_%02d", index);
  return name;
}

void check_cancel(const std::atomic<bool>& cancel) {
  if (cancel.load()) throw PipelineError("cancelled");
}

// A scratch folder for the decoded samples, removed however the run ends.
struct WorkDir {
  std::string path;
  explicit WorkDir(const std::string& parent) {
    std::string tmpl = parent + "/.decode-XXXXXX";
    if (!mkdtemp(tmpl.data())) throw PipelineError("Could not create a work folder in " + parent);
    path = tmpl;
  }
  ~WorkDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

class DefaultPipeline : public Pipeline {
 public:
  DefaultPipeline(const std::string& models_dir, size_t recognizers, std::chrono::milliseconds idle_release)
      : models_dir_(models_dir),
        engine_(make_pocketsphinx_engine(models_dir)),
        recognition_(*engine_, recognizers, idle_release) {}

  std::vector<ModelEntry> models() const override {
    std::vector<ModelEntry> out;
    for (const auto& m : engine_->installed_models()) out.push_back(m.entry);
    return out;
  }

  std::string default_model() const override {
    auto installed = engine_->installed_models();
    for (const auto& m : installed)
      if (m.entry.name == kDefaultModel) return m.entry.name;
    return installed.empty() ? kDefaultModel : installed.front().entry.name;
  }

  void download_model(const std::string& name) override {
    for (const auto& m : engine_->installed_models())
      if (m.entry.name == name) return;  // already on disk: nothing to fetch
    std::string by_hand =
        models_dir_.empty() ? "" : "; to install it, unpack the model into " + models_dir_ + "/" + name;
    if (kKnownElsewhere.count(name))
      throw PipelineError("Model '" + name +
                          "' cannot be downloaded: this server has no network access to fetch models" + by_hand);
    if (kWhisperNames.count(name))
      throw PipelineError("Model '" + name +
                          "' cannot be downloaded: this server has no network access to fetch models, "
                          "and its engine (PocketSphinx) does not run Whisper models");
    throw UnknownModel("Unknown model: " + name);
  }

  TranscriptResult run(const std::string& input_path, const std::string& out_dir, const JobSpec& spec,
                       const ProgressFn& progress_fn, const std::atomic<bool>& cancel) override {
    double last_fraction = 0;
    auto progress = [&](double fraction, const std::string& stage) {
      fraction = std::clamp(fraction, last_fraction, 0.99);
      last_fraction = fraction;
      if (progress_fn) progress_fn(fraction, stage);
    };
    for (const auto& f : spec.output_formats)
      if (!is_known_format(f)) throw PipelineError("Unknown output format: " + f);

    const EngineModel model = choose_model(spec);
    TranscriptResult result;
    result.model_used = model.entry.name;
    result.language = model.language;

    // Decoding.
    progress(0.0, "Decoding audio");
    check_cancel(cancel);
    ProbeInfo info = probe_media(input_path);
    std::error_code ec;
    fs::create_directories(out_dir, ec);
    WorkDir work(out_dir);
    const std::string raw = work.path + "/audio.raw";
    decode_to_raw(
        input_path, raw, info.duration, [&](double f) { progress(0.01 + (kDecodeEnd - 0.01) * f, "Decoding audio"); },
        cancel);
    Samples samples(raw);
    result.duration = samples.seconds();
    check_cancel(cancel);

    // Recognition, one utterance per stretch of speech between pauses.
    progress(kDecodeEnd, "Transcribing");
    std::vector<Region> regions = find_speech(samples.data(), samples.size(), kSampleRate);
    std::vector<std::vector<Word>> words_of = recognition_.run(model, samples.data(), regions, cancel, [&](double f) {
      progress(kDecodeEnd + (kTranscribeEnd - kDecodeEnd) * f, "Transcribing");
    });
    std::vector<Utterance> utterances;
    size_t kept_end = size_t(-1);  // where the region of the last utterance ends
    for (size_t ri = 0; ri < regions.size(); ++ri) {
      const Region& r = regions[ri];
      if (words_of[ri].empty()) continue;
      // The utterance spans its stretch of speech (without the padding), widened to the words
      // the engine placed; the engine's word edges are less reliable than the pauses.
      Utterance u;
      const double base = double(r.begin) / kSampleRate;
      const double pad = VadOptions{}.pad;
      for (Word w : words_of[ri]) {
        w.start += base;
        w.end += base;
        u.words.push_back(std::move(w));
      }
      u.start = std::min(u.words.front().start, base + (r.begin == 0 ? 0.0 : pad));
      u.end = std::max(u.words.back().end, double(r.end) / kSampleRate - pad);
      u.end = std::min(u.end, double(r.end) / kSampleRate);
      // Regions touch only where speech without a pause was cut for length.
      u.follows = r.begin == kept_end;
      kept_end = r.end;
      utterances.push_back(std::move(u));
    }
    check_cancel(cancel);

    // Speakers, and the utterances cut where they change.
    progress(kTranscribeEnd, "Identifying speakers");
    std::optional<int> speakers;
    if (spec.num_speakers && *spec.num_speakers > 0) speakers = spec.num_speakers;
    Turns turns = find_turns(samples.data(), samples.size(), utterances, spec.diarize, speakers, cancel);
    for (const auto& t : turns.turns) {
      Segment seg;
      // Milliseconds are all anyone can use; they also keep the JSON free of float noise.
      seg.start = std::round(t.start * 1000) / 1000;
      seg.end = std::round(t.end * 1000) / 1000;
      seg.text = sentence_case(t.words);
      seg.speaker = speaker_label(t.speaker);
      result.segments.push_back(std::move(seg));
    }
    for (size_t c = 0; c < turns.speakers.size(); ++c) {
      result.speakers.push_back(speaker_label(int(c)));
      result.voices.push_back({result.speakers.back(), turns.speakers[c].embedding, turns.speakers[c].turns});
    }
    progress(kSpeakersEnd, "Identifying speakers");

    // Outputs.
    check_cancel(cancel);
    progress(kWritingAt, "Writing outputs");
    NameContext ctx{spec.original_filename,      spec.created_at, spec.seq, result.model_used,
                    int(result.speakers.size()), spec.job_id};
    std::string base = output_base_name(spec.output_name_template, ctx);
    // Never write over the recording itself, should it live in the output folder under such a name.
    for (const auto& f : spec.output_formats) {
      std::error_code same_ec;
      if (fs::equivalent(input_path, out_dir + "/" + base + "." + f, same_ec)) base += "-transcript";
    }
    std::string title = spec.original_filename.empty() ? base : spec.original_filename;
    result.output_files = write_outputs(out_dir, spec.output_formats, base, result, title);
    return result;
  }

 private:
  EngineModel choose_model(const JobSpec& spec) const {
    auto installed = engine_->installed_models();
    if (installed.empty()) throw PipelineError("No speech model is installed; install the pocketsphinx-en-us package");
    for (const auto& m : installed)
      if (m.entry.name == spec.requested_model) return m;
    // Not installed (or not asked for): a model for the language the user gave, else the default.
    if (spec.language) {
      std::string want = language_prefix(*spec.language);
      for (const auto& m : installed)
        if (!want.empty() && m.language == want) return m;
    }
    std::string def = default_model();
    for (const auto& m : installed)
      if (m.entry.name == def) return m;
    return installed.front();
  }

  std::string models_dir_;
  std::unique_ptr<Engine> engine_;
  Recognition recognition_;  // shared by all runs
};

}  // namespace
}  // namespace pipeline

std::unique_ptr<Pipeline> make_default_pipeline(const std::string& models_dir) {
  return make_default_pipeline(models_dir, 0);
}

std::unique_ptr<Pipeline> make_default_pipeline(const std::string& models_dir, size_t recognizers,
                                                std::chrono::milliseconds idle_release) {
  return std::make_unique<pipeline::DefaultPipeline>(models_dir, recognizers, idle_release);
}

std::string language_prefix(const std::string& lang) {
  std::string out;
  for (char c : lang) {
    if (c == '-' || c == '_') break;
    out += char(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

}  // namespace qv
