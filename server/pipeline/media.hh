// Decoding recordings with ffmpeg into 16 kHz mono 16-bit samples.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace qv::pipeline {

constexpr int kSampleRate = 16000;

struct ProbeInfo {
  double duration = 0;  // 0 when the container does not say
  bool has_audio = false;
  bool has_video = false;
  std::string format;
};

// Throws PipelineError("Could not decode audio: …") when ffprobe cannot read the file.
ProbeInfo probe_media(const std::string& path);

// The decoded samples, mapped read-only from the raw file ffmpeg wrote. Movable, not copyable.
class Samples {
 public:
  Samples() = default;
  explicit Samples(const std::string& raw_path);
  Samples(Samples&& o) noexcept;
  Samples& operator=(Samples&& o) noexcept;
  Samples(const Samples&) = delete;
  Samples& operator=(const Samples&) = delete;
  ~Samples();

  const int16_t* data() const { return data_; }
  size_t size() const { return count_; }
  double seconds() const { return double(count_) / kSampleRate; }

 private:
  void release();
  const int16_t* data_ = nullptr;
  size_t count_ = 0;
  size_t map_bytes_ = 0;
};

// Decodes the first audio stream of any audio or video file to raw_path (s16le, 16 kHz, mono).
// progress receives the fraction decoded. Throws PipelineError on failure or cancel.
void decode_to_raw(const std::string& input, const std::string& raw_path, double expected_duration,
                   const std::function<void(double)>& progress, const std::atomic<bool>& cancel);

}  // namespace qv::pipeline
