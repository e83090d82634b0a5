/*
 * Turns a recording into the [min, max] pairs a waveform is drawn from. compute_peaks decodes it
 * to a scratch file of 16-bit samples and feeds that block by block to PeakSlices, while peaks_of
 * feeds samples already in memory in one go. PeakSlices keeps its position and extremes between
 * calls, so a slice may span two blocks. The sample count must be known before the first feed,
 * because the slice ends are derived from it, and take() comes last since it moves the result out.
 */
#include "editor/waveform.hh"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/api_error.hh"
#include "core/ids.hh"
#include "pipeline/media.hh"
#include "pipeline/pipeline.hh"

namespace qv::editor {
namespace {

// Four decimals keep an hour's peaks small without a visible difference on any strip.
double scaled(int v) { return std::round(v / 32768.0 * 1e4) / 1e4; }

}  // namespace

// Capping pairs at count gives every slice at least one sample. With no samples there are no
// pairs, the division is skipped and the result stays an empty array.
PeakSlices::PeakSlices(size_t count, size_t pairs) : count_(count), pairs_(std::min(pairs, count)) {
  out_ = json::array();
  end_ = pairs_ ? count_ / pairs_ : 0;
}

void PeakSlices::feed(const int16_t* samples, size_t n) {
  for (size_t k = 0; k < n && slice_ < pairs_; ++k) {
    lo_ = std::min(lo_, samples[k]);
    hi_ = std::max(hi_, samples[k]);
    if (++at_ == end_) {
      out_.push_back(json::array({scaled(lo_), scaled(hi_)}));
      lo_ = INT16_MAX;
      hi_ = INT16_MIN;
      ++slice_;
      // Taken from the whole count, not by adding a fixed width, so the remainder is spread and
      // the last slice ends exactly at count: 10 samples in 4 pairs end at 2, 5, 7 and 10.
      end_ = (slice_ + 1) * count_ / pairs_;
    }
  }
}

json peaks_of(const int16_t* samples, size_t count, size_t pairs) {
  PeakSlices slices(count, pairs);
  slices.feed(samples, count);
  return slices.take();
}

json compute_peaks(const std::string& recording, const std::string& tmp_dir) {
  namespace fs = std::filesystem;
  fs::create_directories(tmp_dir);
  fs::path raw = fs::path(tmp_dir) / ("waveform-" + new_id() + ".raw");
  std::atomic<bool> never{false};
  // Removes the raw file on every way out, exceptions included; the error code keeps the
  // destructor from throwing.
  struct Scratch {
    fs::path path;
    ~Scratch() {
      std::error_code ec;
      fs::remove(path, ec);
    }
  } scratch{raw};
  try {
    double duration = pipeline::probe_media(recording).duration;
    pipeline::decode_to_raw(
        recording, raw.string(), duration, [](double) {}, never);
  } catch (const PipelineError& e) {
    throw ApiError(409, std::string("The segment's audio could not be decoded: ") + e.what());
  }
  // Read in blocks rather than mapped, so an hour of audio costs a buffer, not its 115 MB.
  std::ifstream in(raw, std::ios::binary);
  std::error_code ec;
  PeakSlices slices(size_t(fs::file_size(raw, ec)) / 2, kPeakPairs);
  std::vector<int16_t> block(1 << 16);
  // The last read usually comes up short and fails, yet gcount still holds its bytes: 100000
  // samples arrive as 65536, then 34464.
  while (in.read(reinterpret_cast<char*>(block.data()), std::streamsize(block.size() * 2)) || in.gcount() > 0)
    slices.feed(block.data(), size_t(in.gcount()) / 2);
  return slices.take();
}

}  // namespace qv::editor
