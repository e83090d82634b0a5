// Demo jobs, made from real recordings.
#include "jobs/demo.hh"

#include <glib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "jobs/jobs.hh"
#include "jobs/jobs_repo.hh"

namespace qv {
namespace fs = std::filesystem;

namespace {

const char* kTestData = "/usr/share/pocketsphinx/test/data";

// Runs a tool with an argument vector (no shell); true on exit status 0.
bool run_tool(const std::vector<std::string>& args) {
  // The pointers borrow the strings in args, which outlive this blocking call; the closing null
  // pointer marks the end of the list.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  gint status = 0;
  GError* err = nullptr;
  // The tool is looked up on PATH and its output discarded, so no pipe has to be drained. A false
  // return means it did not start, and err then holds the reason.
  gboolean ok = g_spawn_sync(
      nullptr, argv.data(), nullptr,
      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
      nullptr, nullptr, nullptr, &status, &err);
  if (!ok) {
    std::fprintf(stderr, "quorvane-server: demo: cannot run %s: %s\n", args[0].c_str(), err->message);
    g_clear_error(&err);
    return false;
  }
  // The status is a raw wait status, not an exit code, so GLib decodes it: a non-zero exit and
  // death by a signal both give false.
  return g_spawn_check_wait_status(status, nullptr);
}

struct Recording {
  std::string path;
  std::string name;
  bool diarize;
  std::optional<int64_t> speakers;
  std::vector<std::string> formats;
};

// A moment of the council's meeting in two of its voices (the mayor's and a council member's,
// as the demo's meeting speaks them), so diarisation has two speakers to find.
bool make_dialogue(const std::string& dir, const std::string& out) {
  struct Said {
    const char *voice, *speed, *pitch, *text;
  };
  const std::vector<Said> lines = {
      {"en-us+f3", "158", "52", "Good evening, everyone. I call this meeting of the city council to order."},
      {"en-us+m3", "165", "42", "Thank you, Madam Mayor. I move that we approve the minutes of our last meeting."},
      {"en-us+f3", "158", "52", "It has been moved. Is there a second? All in favour, please say aye."},
      {"en-us+m3", "165", "42", "Aye. And I ask that the library budget be the next item on the agenda."},
  };
  // sox joins its input files in order and takes the last argument as the output, so the list
  // grows to sox, line0.wav to line3.wav, out. One line that cannot be spoken gives up the whole
  // dialogue.
  std::vector<std::string> sox = {"sox"};
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string part = dir + "/line" + std::to_string(i) + ".wav";
    if (!run_tool(
            {"espeak-ng", "-v", lines[i].voice, "-s", lines[i].speed, "-p", lines[i].pitch, "-w", part, lines[i].text}))
      return false;
    sox.push_back(part);
  }
  sox.push_back(out);
  return run_tool(sox);
}

bool make_book(const std::string& dir, const std::string& out) {
  // The inner block closes the list file, and so flushes it, before ffmpeg reads it; a missing
  // piece returns false before ffmpeg is run.
  std::string list = dir + "/book.txt";
  {
    std::ofstream l(list);
    for (const char* n : {"0870", "0880", "0890", "0920", "0930"}) {
      std::string f = std::string(kTestData) + "/librivox/sense_and_sensibility_01_austen_64kb-" + n + ".wav";
      if (!fs::exists(f)) return false;
      l << "file '" << f << "'\n";
    }
  }
  // The list holds absolute paths, which the concat demuxer refuses without -safe 0; -c copy joins
  // the audio without encoding it again.
  return run_tool(
      {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "concat", "-safe", "0", "-i", list, "-c", "copy", out});
}

bool make_goforward(const std::string& out) {
  std::string raw = std::string(kTestData) + "/goforward.raw";
  if (!fs::exists(raw)) return false;
  // A raw file has no header, so the options before -i tell ffmpeg how to read it: signed 16-bit
  // little-endian samples, 16000 a second, one channel.
  return run_tool(
      {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "s16le", "-ar", "16000", "-ac", "1", "-i", raw, out});
}

}  // namespace

std::vector<std::string> seed_jobs_demo(JobsDomain& jobs, const std::string& tmp_dir) {
  std::string dir = tmp_dir + "/demo-jobs";
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::vector<Recording> recs;
  if (make_dialogue(dir, dir + "/council-meeting.wav"))
    recs.push_back({dir + "/council-meeting.wav", "council-meeting.wav", true, 2, {"json", "txt", "srt", "docx"}});
  if (make_book(dir, dir + "/sense-and-sensibility-ch1.wav"))
    recs.push_back({dir + "/sense-and-sensibility-ch1.wav",
                    "sense-and-sensibility-ch1.wav",
                    false,
                    std::nullopt,
                    {"json", "txt", "srt"}});
  if (make_goforward(dir + "/go-forward.wav"))
    recs.push_back({dir + "/go-forward.wav", "go-forward.wav", false, std::nullopt, {"txt", "srt"}});
  if (recs.empty()) std::fprintf(stderr, "quorvane-server: demo: no sample recordings could be made\n");
  std::vector<std::string> ids;
  for (const auto& r : recs) {
    try {
      // The file moves out of demo-jobs into tmp_dir itself, so go-forward.wav becomes
      // go-forward.wav.part there, and its size is read at the new path. A throw skips this
      // recording and the loop goes on.
      std::string tmp = tmp_dir + "/" + r.name + ".part";
      fs::rename(r.path, tmp);
      ids.push_back(jobs.create(NewJob{tmp, r.name, static_cast<int64_t>(fs::file_size(tmp)), "", std::string("en"),
                                       r.speakers, r.diarize, r.formats, std::nullopt})
                        .id);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "quorvane-server: demo: %s: %s\n", r.name.c_str(), e.what());
    }
  }
  // Clears the spoken lines, the book list and recordings that were not moved.
  fs::remove_all(dir, ec);
  return ids;
}

}  // namespace qv
