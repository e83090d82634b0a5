#include "editor/waveform.hh"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>

#include "core/api_error.hh"
#include "pipeline/media.hh"
#include "pipeline/pipeline.hh"

namespace qv::editor {
namespace {

// Four decimals keep an hour's peaks small without a visible difference on any strip.
double scaled(int v) { return std::round(v / 32768.0 * 1e4) / 1e4; }

}  // namespace

json peaks_of(const int16_t* samples, size_t count, size_t pairs) {
  json out = json::array();
  size_t n = std::min(pairs, count);
  for (size_t i = 0; i < n; ++i) {
    size_t from = i * count / n, to = (i + 1) * count / n;
    auto [lo, hi] = std::minmax_element(samples + from, samples + to);
    out.push_back(json::array({scaled(*lo), scaled(*hi)}));
  }
  return out;
}

json compute_peaks(const std::string& recording, const std::string& tmp_dir) {
  namespace fs = std::filesystem;
  fs::create_directories(tmp_dir);
  char* uuid = g_uuid_string_random();
  fs::path raw = fs::path(tmp_dir) / (std::string("waveform-") + uuid + ".raw");
  g_free(uuid);
  std::atomic<bool> never{false};
  try {
    double duration = pipeline::probe_media(recording).duration;
    pipeline::decode_to_raw(recording, raw.string(), duration, [](double) {}, never);
    pipeline::Samples samples(raw.string());
    std::error_code ec;
    fs::remove(raw, ec);  // the mapping stays readable after the unlink
    return peaks_of(samples.data(), samples.size());
  } catch (const PipelineError& e) {
    std::error_code ec;
    fs::remove(raw, ec);
    throw ApiError(409, std::string("The segment's audio could not be decoded: ") + e.what());
  }
}

}  // namespace qv::editor
