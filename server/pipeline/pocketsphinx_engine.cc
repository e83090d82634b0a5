#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "engine.hh"

namespace fs = std::filesystem;

namespace qv::pipeline {

namespace {

// Frames of the PocketSphinx front end are 10 ms.
constexpr double kFrameSeconds = 0.01;

double dir_size_mb(const fs::path& p) {
  std::error_code ec;
  uintmax_t total = 0;
  if (fs::is_regular_file(p, ec)) return double(fs::file_size(p, ec)) / (1024.0 * 1024.0);
  for (auto it = fs::recursive_directory_iterator(p, fs::directory_options::follow_directory_symlink, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec)) total += it->file_size(ec);
  }
  return double(total) / (1024.0 * 1024.0);
}

bool ends_with(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A model folder: the acoustic model is a sub-folder (or the folder itself) holding mdef; the
// dictionary and the word language model lie beside it. Phone language models are skipped.
bool find_model_files(const fs::path& dir, EngineModel& m) {
  std::error_code ec;
  std::vector<fs::path> entries;
  for (auto& e : fs::directory_iterator(dir, ec)) entries.push_back(e.path());
  std::sort(entries.begin(), entries.end());
  if (fs::exists(dir / "mdef", ec)) m.acoustic_dir = dir.string();
  for (const auto& p : entries) {
    std::string name = p.filename().string();
    if (m.acoustic_dir.empty() && fs::is_directory(p, ec) && fs::exists(p / "mdef", ec)) m.acoustic_dir = p.string();
    if (!fs::is_regular_file(p, ec)) continue;
    if (m.dictionary.empty() && (ends_with(name, ".dict") || ends_with(name, ".dic"))) m.dictionary = p.string();
    if (m.language_model.empty() && name.find("-phone") == std::string::npos &&
        (ends_with(name, ".lm.bin") || ends_with(name, ".lm") || ends_with(name, ".lm.DMP")))
      m.language_model = p.string();
  }
  return !m.acoustic_dir.empty() && !m.dictionary.empty() && !m.language_model.empty();
}

std::string language_of(const std::string& model_name) {
  auto dash = model_name.find_first_of("-_");
  std::string lang = model_name.substr(0, dash);
  std::transform(lang.begin(), lang.end(), lang.begin(), ::tolower);
  return lang;
}

void silence_library_logging() {
  static std::once_flag once;
  // The library logs every setting and every utterance to stderr; the server has its own log.
  std::call_once(once, [] { err_set_logfp(nullptr); });
}

class SphinxRecognizer : public Recognizer {
 public:
  explicit SphinxRecognizer(const EngineModel& m) {
    silence_library_logging();
    std::vector<std::string> args = {"-hmm", m.acoustic_dir, "-lm", m.language_model, "-dict", m.dictionary,
                                     "-samprate", "16000",
                                     // Tighter search limits: about half the time, same words
                                     // on the test recordings.
                                     "-maxhmmpf", "3000", "-maxwpf", "10"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    config_ = cmd_ln_parse_r(nullptr, ps_args(), int(argv.size()), argv.data(), FALSE);
    if (!config_) throw PipelineError("Speech engine could not read the settings of model '" + m.entry.name + "'");
    decoder_ = ps_init(config_);
    if (!decoder_) {
      cmd_ln_free_r(config_);
      throw PipelineError("Speech engine could not load model '" + m.entry.name + "'");
    }
  }
  ~SphinxRecognizer() override {
    ps_free(decoder_);
    cmd_ln_free_r(config_);
  }

  void begin_utterance() override {
    if (ps_start_utt(decoder_) < 0) throw PipelineError("Speech engine failed to start an utterance");
  }
  void feed(const int16_t* samples, size_t count) override {
    if (ps_process_raw(decoder_, samples, count, FALSE, FALSE) < 0) throw PipelineError("Speech engine failed on audio");
  }
  std::vector<Word> end_utterance() override {
    ps_end_utt(decoder_);
    // Segment frames count from the start of the stream, not of the utterance.
    const int offset = frames_before_;
    frames_before_ += ps_get_n_frames(decoder_);
    std::vector<Word> words;
    for (ps_seg_t* seg = ps_seg_iter(decoder_); seg; seg = ps_seg_next(seg)) {
      const char* w = ps_seg_word(seg);
      if (!w) continue;
      std::string word = w;
      // Fillers and silences: <s>, </s>, <sil>, [NOISE], ++BREATH++ and the like.
      if (word.empty() || word[0] == '<' || word[0] == '[' || word[0] == '+') continue;
      auto paren = word.find('(');  // alternative pronunciations: "read(2)"
      if (paren != std::string::npos && paren > 0) word.resize(paren);
      int sf = 0, ef = 0;
      ps_seg_frames(seg, &sf, &ef);
      words.push_back({(sf - offset) * kFrameSeconds, (ef + 1 - offset) * kFrameSeconds, word});
    }
    return words;
  }

 private:
  cmd_ln_t* config_ = nullptr;
  ps_decoder_t* decoder_ = nullptr;
  int frames_before_ = 0;
};

class SphinxEngine : public Engine {
 public:
  SphinxEngine(std::string models_dir, std::string system_dir)
      : models_dir_(std::move(models_dir)), system_dir_(std::move(system_dir)) {}

  std::string name() const override { return "pocketsphinx"; }

  std::vector<EngineModel> installed_models() const override {
    std::vector<EngineModel> out;
    for (const auto& root : {system_dir_, models_dir_}) {
      std::error_code ec;
      if (root.empty() || !fs::is_directory(root, ec)) continue;
      std::vector<fs::path> dirs;
      for (auto& e : fs::directory_iterator(root, ec))
        if (e.is_directory(ec)) dirs.push_back(e.path());
      std::sort(dirs.begin(), dirs.end());
      for (const auto& d : dirs) {
        EngineModel m;
        m.entry.name = d.filename().string();
        if (std::any_of(out.begin(), out.end(), [&](const EngineModel& o) { return o.entry.name == m.entry.name; })) continue;
        if (!find_model_files(d, m)) continue;
        m.entry.downloaded = true;
        m.entry.engine = name();
        m.entry.size_mb = dir_size_mb(d);
        m.language = language_of(m.entry.name);
        out.push_back(std::move(m));
      }
    }
    return out;
  }

  std::unique_ptr<Recognizer> open(const EngineModel& model) const override {
    return std::make_unique<SphinxRecognizer>(model);
  }

 private:
  std::string models_dir_, system_dir_;
};

}  // namespace

std::unique_ptr<Engine> make_pocketsphinx_engine(const std::string& models_dir, const std::string& system_models_dir) {
  return std::make_unique<SphinxEngine>(models_dir, system_models_dir);
}

}  // namespace qv::pipeline
