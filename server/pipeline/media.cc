/*
 * Turns an uploaded recording into samples in memory by way of two outside tools. probe_media asks
 * ffprobe what the file holds and refuses what cannot be used; decode_to_raw has ffmpeg write the
 * first audio stream to a raw file; Samples then maps that file read-only. The layout ffmpeg is
 * told to write and the one Samples reads must stay the same. Failures reach the caller as
 * PipelineError, with the paths taken out of the tools' own messages.
 */
#include "media.hh"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <set>

#include "pipeline.hh"
#include "process.hh"

namespace qv::pipeline {

namespace {

// "file:" keeps names that look like URLs or protocol prefixes from being read as such, and
// the whitelist keeps playlists and similar containers from reaching out to other protocols.
std::string file_url(const std::string& path) { return "file:" + path; }

// Containers that name other files or URLs; a recording uploaded as one of these could make
// the server read files it was not given.
const std::set<std::string> kIndirectFormats = {"hls", "applehttp", "concat", "dash", "ffmetadata", "tee"};

// An empty reason, as when the tool printed nothing, becomes "unknown error".
[[noreturn]] void decode_failure(const std::string& why) {
  throw PipelineError("Could not decode audio: " + (why.empty() ? std::string("unknown error") : why));
}

// ffmpeg starts its messages with the input's name; the server's own paths are nobody's business.
std::string without_path(std::string line, const std::string& path) {
  // Takes off the leading name in either form: "file:/srv/a.wav: Invalid data" becomes "Invalid
  // data".
  for (const std::string& prefix : {file_url(path) + ": ", path + ": "})
    if (line.rfind(prefix, 0) == 0) line.erase(0, prefix.size());
  // Later mentions are replaced as well. The replacement holds no colon, so it cannot itself match
  // and keep the loop going.
  size_t at;
  while ((at = line.find(file_url(path))) != std::string::npos) line.replace(at, file_url(path).size(), "the file");
  return line;
}

// Starts a media tool; a missing tool is a fault of the server, said plainly.
ProcessResult run_tool(const std::vector<std::string>& argv, const std::atomic<bool>* cancel = nullptr,
                       const std::function<void(const std::string&)>& on_line = {}) {
  // Only a tool that cannot be run ends up here as an exception; a tool that ran and failed is
  // known by its exit code, which the callers check.
  try {
    return run_process(argv, cancel, on_line);
  } catch (const std::runtime_error& e) {
    throw PipelineError("Could not decode audio: " + argv[0] + " is not available on this server (" + e.what() + ")");
  }
}

}  // namespace

ProbeInfo probe_media(const std::string& path) {
  ProcessResult r = run_tool({"ffprobe", "-v", "error", "-protocol_whitelist", "file", "-print_format", "json",
                              "-show_entries", "format=duration,format_name:stream=codec_type", file_url(path)});
  if (r.exit_code != 0) decode_failure(without_path(last_line(r.err_tail), path));
  ProbeInfo info;
  // Absent fields keep their defaults. Parse and type errors are all turned into one
  // PipelineError, so no JSON exception reaches the caller.
  try {
    auto j = nlohmann::json::parse(r.out);
    if (j.contains("format")) {
      const auto& f = j["format"];
      if (f.contains("format_name") && f["format_name"].is_string()) info.format = f["format_name"];
      // ffprobe writes the duration as a quoted string, such as "12.5", hence the conversion.
      if (f.contains("duration") && f["duration"].is_string())
        info.duration = std::stod(f["duration"].get<std::string>());
    }
    if (j.contains("streams"))
      for (const auto& s : j["streams"]) {
        std::string type = s.value("codec_type", "");
        if (type == "audio") info.has_audio = true;
        if (type == "video") info.has_video = true;
      }
  } catch (const std::exception&) {
    decode_failure("ffprobe gave an unreadable answer");
  }
  // Tested before the audio check, so these files are refused for what they are, whatever streams
  // they report.
  if (kIndirectFormats.count(info.format))
    decode_failure("'" + info.format + "' files refer to other files and are not accepted");
  if (!info.has_audio) decode_failure(info.has_video ? "the file has no audio track" : "no audio stream found");
  return info;
}

void decode_to_raw(const std::string& input, const std::string& raw_path, double expected_duration,
                   const std::function<void(double)>& progress, const std::atomic<bool>& cancel) {
  // Mono, 16000 Hz and s16le are the layout Samples and kSampleRate count on. Progress lines go to
  // stdout and errors to stderr, so the two do not mix, and -y replaces a raw file left at that
  // path.
  std::vector<std::string> argv = {"ffmpeg",
                                   "-nostdin",
                                   "-hide_banner",
                                   "-loglevel",
                                   "error",
                                   "-y",
                                   "-protocol_whitelist",
                                   "file",
                                   "-i",
                                   file_url(input),
                                   "-map",
                                   "0:a:0",
                                   "-vn",
                                   "-sn",
                                   "-dn",
                                   "-ac",
                                   "1",
                                   "-ar",
                                   "16000",
                                   "-acodec",
                                   "pcm_s16le",
                                   "-f",
                                   "s16le",
                                   "-progress",
                                   "pipe:1",
                                   "-nostats",
                                   file_url(raw_path)};
  ProcessResult r = run_tool(argv, &cancel, [&](const std::string& line) {
    // -progress writes key=value lines; out_time_us is the position reached in the output.
    if (expected_duration > 0 && progress && line.rfind("out_time_us=", 0) == 0) {
      // "out_time_us=5000000" with 20 seconds expected reports 5 / 20 = 0.25. The cap at 1 covers
      // a recording that runs longer than its container says. A value that is not a number is
      // skipped, since progress is no reason to fail.
      try {
        double t = std::stod(line.substr(12)) / 1e6;
        if (t > 0) progress(std::min(1.0, t / expected_duration));
      } catch (const std::exception&) {
      }
    }
  });
  // Tested before the exit code, so that a cancelled run is not reported as a decoding failure.
  if (r.cancelled) throw PipelineError("cancelled");
  if (r.exit_code != 0) decode_failure(without_path(without_path(last_line(r.err_tail), input), raw_path));
  struct stat st {};
  // ffmpeg can succeed and still write nothing; one sample takes two bytes, so a smaller file
  // holds none.
  if (stat(raw_path.c_str(), &st) != 0 || st.st_size < 2) decode_failure("the audio track holds no samples");
}

Samples::Samples(const std::string& raw_path) {
  int fd = open(raw_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw PipelineError("Could not decode audio: decoded samples are missing");
  struct stat st {};
  fstat(fd, &st);
  // An odd last byte is dropped: 7 bytes give 3 samples and a mapping of 6 bytes.
  count_ = size_t(st.st_size) / 2;
  map_bytes_ = count_ * 2;
  // mmap refuses a length of zero, so an empty file leaves data() null and size() 0.
  if (map_bytes_ > 0) {
    void* p = mmap(nullptr, map_bytes_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) {
      close(fd);
      throw PipelineError("Could not decode audio: cannot map decoded samples");
    }
    madvise(p, map_bytes_, MADV_SEQUENTIAL);
    data_ = static_cast<const int16_t*>(p);
  }
  // The mapping stays valid after the descriptor is closed.
  close(fd);
}

// The source is emptied so that its destructor does not unmap pages that now belong to this
// object.
Samples::Samples(Samples&& o) noexcept : data_(o.data_), count_(o.count_), map_bytes_(o.map_bytes_) {
  o.data_ = nullptr;
  o.count_ = o.map_bytes_ = 0;
}

Samples& Samples::operator=(Samples&& o) noexcept {
  // Without this test, moving an object onto itself would unmap the samples and then lose them.
  if (this != &o) {
    release();
    data_ = o.data_;
    count_ = o.count_;
    map_bytes_ = o.map_bytes_;
    o.data_ = nullptr;
    o.count_ = o.map_bytes_ = 0;
  }
  return *this;
}

Samples::~Samples() { release(); }

// Clears the fields after unmapping, so a second call does nothing.
void Samples::release() {
  if (data_) munmap(const_cast<int16_t*>(data_), map_bytes_);
  data_ = nullptr;
  count_ = map_bytes_ = 0;
}

}  // namespace qv::pipeline
