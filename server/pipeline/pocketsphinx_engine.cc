#include <pocketsphinx.h>
#include <sphinxbase/err.h>
#include <sphinxbase/feat.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <type_traits>

#include "engine.hh"

namespace fs = std::filesystem;

namespace qv::pipeline {

namespace {

// Frames of the PocketSphinx front end are 10 ms.
constexpr double kFrameSeconds = 0.01;

// Below half a second of speech the model's own starting estimate of the channel is better.
constexpr size_t kMinFramesForMean = 50;

double dir_size_mb(const fs::path& p) {
  std::error_code ec;
  uintmax_t total = 0;
  if (fs::is_regular_file(p, ec)) return double(fs::file_size(p, ec)) / (1024.0 * 1024.0);
  for (auto it = fs::recursive_directory_iterator(p, fs::directory_options::follow_directory_symlink, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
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
    // The cepstral mean adapts to the audio heard and carries over from one utterance to the
    // next; its starting value is the fallback of start_piece.
    cmn_t* cmn = ps_get_feat(decoder_)->cmn_struct;
    initial_mean_.resize(size_t(cmn->veclen));
    cmn_live_get(cmn, initial_mean_.data());
    // A front end of its own measures the channel: the decoder's would count those frames too,
    // and every word time would come out late by them.
    mean_fe_ = fe_init_auto_r(config_);
    if (!mean_fe_) {
      ps_free(decoder_);
      cmd_ln_free_r(config_);
      throw PipelineError("Speech engine could not start a front end for model '" + m.entry.name + "'");
    }
  }
  ~SphinxRecognizer() override {
    fe_free(mean_fe_);
    ps_free(decoder_);
    cmd_ln_free_r(config_);
  }

  void start_piece(const std::vector<AudioSpan>& speech) override {
    if (in_utterance_) end_utterance();
    // A new stream forgets the front end's noise estimate and counts frames from zero.
    if (ps_start_stream(decoder_) < 0) throw PipelineError("Speech engine failed to start a stream");
    frames_before_ = 0;
    std::vector<mfcc_t> mean = cepstral_mean(speech);
    cmn_live_set(ps_get_feat(decoder_)->cmn_struct, mean.empty() ? initial_mean_.data() : mean.data());
  }
  void begin_utterance() override {
    if (ps_start_utt(decoder_) < 0) throw PipelineError("Speech engine failed to start an utterance");
    in_utterance_ = true;
  }
  void feed(const int16_t* samples, size_t count) override {
    if (ps_process_raw(decoder_, samples, count, FALSE, FALSE) < 0)
      throw PipelineError("Speech engine failed on audio");
  }
  std::vector<Word> end_utterance() override {
    ps_end_utt(decoder_);
    in_utterance_ = false;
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
  // The mean cepstrum of the speech, as the model's training normalised whole utterances by;
  // empty when there is too little of it.
  std::vector<mfcc_t> cepstral_mean(const std::vector<AudioSpan>& speech) {
    static_assert(std::is_floating_point_v<mfcc_t>);
    fe_t* fe = mean_fe_;
    const size_t dims = size_t(fe_get_output_size(fe));
    constexpr int kBlock = 256;
    std::vector<mfcc_t> block(kBlock * dims);
    std::vector<mfcc_t*> rows(kBlock);
    for (int i = 0; i < kBlock; ++i) rows[size_t(i)] = block.data() + size_t(i) * dims;
    std::vector<double> sum(dims, 0.0);
    size_t frames = 0;
    auto add = [&](int32 n) {
      for (int32 f = 0; f < n; ++f)
        for (size_t d = 0; d < dims; ++d) sum[d] += rows[size_t(f)][d];
      frames += size_t(n);
    };
    for (const auto& span : speech) {
      fe_start_utt(fe);
      const int16* at = span.samples;
      size_t left = span.count;
      while (left > 0) {
        int32 n = kBlock;
        if (fe_process_frames(fe, &at, &left, rows.data(), &n, nullptr) < 0) break;
        add(n);
        if (n == 0) break;
      }
      int32 n = 0;
      fe_end_utt(fe, rows[0], &n);
      add(n);
    }
    std::vector<mfcc_t> mean;
    if (frames < kMinFramesForMean) return mean;
    for (double s : sum) mean.push_back(mfcc_t(s / double(frames)));
    return mean;
  }

  cmd_ln_t* config_ = nullptr;
  ps_decoder_t* decoder_ = nullptr;
  fe_t* mean_fe_ = nullptr;
  int frames_before_ = 0;
  bool in_utterance_ = false;
  std::vector<mfcc_t> initial_mean_;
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
        if (std::any_of(out.begin(), out.end(), [&](const EngineModel& o) { return o.entry.name == m.entry.name; }))
          continue;
        if (!find_model_files(d, m)) continue;
        m.entry.downloaded = true;
        m.entry.engine = name();
        m.entry.size_mb = dir_size_mb(d);
        m.language = language_of(m.entry.name);
        m.entry.language = m.language;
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
