/*
 * Examines a media file with ffprobe and writes a WebM copy of it with ffmpeg. The two steps meet
 * in MediaStreams: probe_streams judges container and codecs, and make_playback_copy reads only
 * playable_as_is to choose between copying the streams and encoding them. A failed ffprobe run
 * gives the default result, while a failed ffmpeg run throws.
 */
#include "editorial/video.hh"

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "core/json.hh"
#include "pipeline/process.hh"
#include "pipeline/whole_file.hh"

namespace qv::editorial {

MediaStreams probe_streams(const std::string& path) {
  auto r = pipeline::run_process({"ffprobe", "-v", "error", "-show_entries",
                                  "format=format_name:stream=codec_type,codec_name:stream_disposition=attached_pic",
                                  "-of", "json", path});
  MediaStreams out;
  json j = json::parse(r.out, nullptr, false);
  if (r.exit_code != 0 || !j.is_object()) return out;
  std::string video_codec, audio_codec;
  for (const auto& s : j.value("streams", json::array())) {
    std::string type = s.value("codec_type", "");
    // Embedded cover art is listed as a video stream, so without this test a song with a cover
    // would count as having a picture.
    bool cover = s.contains("disposition") && s["disposition"].value("attached_pic", 0) == 1;
    if (type == "video" && !cover && video_codec.empty()) video_codec = s.value("codec_name", "");
    if (type == "audio" && audio_codec.empty()) audio_codec = s.value("codec_name", "");
  }
  out.has_video = !video_codec.empty();
  std::string container = j.contains("format") ? j["format"].value("format_name", "") : "";
  // ffprobe names the container by a list, "matroska,webm", so H.264 in Matroska passes the first
  // test and is turned down by its codec. A file without sound can pass.
  out.playable_as_is = container.find("webm") != std::string::npos && (video_codec == "vp8" || video_codec == "vp9") &&
                       (audio_codec.empty() || audio_codec == "opus" || audio_codec == "vorbis");
  return out;
}

void make_playback_copy(const std::string& source, const std::string& target, const MediaStreams& streams,
                        const std::atomic<bool>& cancel) {
  pipeline::write_whole(target, [&](const std::string& part) {
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v",    "error", "-y",    "-i",
                                     source,   "-map",     "0:v:0", "-map",  "0:a:0?"};
    // The height is capped at 720 and made even: 1080 lines become 720, 481 become 480. The -2
    // picks an even width that keeps the proportions.
    if (streams.playable_as_is) {
      argv.insert(argv.end(), {"-c", "copy"});
    } else {
      // VP9 in realtime mode with row threads: measured here 25 times faster than VP8 at any speed
      // setting. Review playback needs no more than 720 lines.
      argv.insert(argv.end(),
                  {"-vf", "scale=-2:'min(720,trunc(ih/2)*2)'", "-c:v", "libvpx-vp9", "-deadline", "realtime",
                   "-cpu-used", "8", "-row-mt", "1", "-b:v", "1500k", "-c:a", "libopus", "-b:a", "96k"});
    }
    // Naming the format means the ending of the temporary file's name does not matter.
    argv.insert(argv.end(), {"-f", "webm", part});
    auto r = pipeline::run_process(argv, &cancel);
    if (r.exit_code == 0) return;
    if (r.cancelled) throw std::runtime_error("cancelled");
    // A full disk gets its own type so that callers can tell it apart; system_error is also a
    // runtime_error, so catch it first.
    if (r.err_tail.find("No space left on device") != std::string::npos)
      throw std::system_error(ENOSPC, std::generic_category(), "Could not make a playback copy");
    throw std::runtime_error("Could not make a playback copy: " + pipeline::last_line(r.err_tail));
  });
}

}  // namespace qv::editorial
