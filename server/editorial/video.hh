// Playback copies of segment videos: WebM (VP8 or VP9 video, Opus or Vorbis sound), which both
// the desktop window's engine (GStreamer with the good plugins) and Chromium play.
#pragma once

#include <atomic>
#include <string>

namespace qv::editorial {

struct MediaStreams {
  bool has_video = false;       // a real picture stream, not cover art
  bool playable_as_is = false;  // already WebM with codecs both engines play
};

// What ffprobe finds in the file; no video when it cannot read it.
MediaStreams probe_streams(const std::string& path);

// Writes the playback copy to target (through a hidden temporary beside it): a stream copy when
// the original already plays, else VP9 + Opus. Throws std::runtime_error with ffmpeg's reason.
void make_playback_copy(const std::string& source, const std::string& target, const MediaStreams& streams,
                        const std::atomic<bool>& cancel);

}  // namespace qv::editorial
