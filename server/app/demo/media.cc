/*
 * Turns a script into one WebM recording per part, using espeak-ng for the voices and ffmpeg for
 * sound and picture. record() starts a thread for each part; record_part() speaks every line into
 * a WAV file, measures it, and lays the lines out in time. Those measured times go both into the
 * result and into the captions, so the two agree. Working files go into the stage folder under
 * names that begin with the part's number, which keeps the threads out of each other's files. A
 * failed tool or a stop comes out as an exception.
 */
#include "app/demo/media.hh"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <future>
#include <map>
#include <stdexcept>

#include "pipeline/process.hh"

namespace qv::demo {
namespace {

// Both pauses are used twice, in the computed times and as adelay and apad in the sound graph.
// They have to stay the same in both places, or captions and line times drift away from the sound.
constexpr double kLeadIn = 0.8;  // before the first line of a part
constexpr double kGap = 0.55;    // after each line
constexpr const char* kBold = "/usr/share/fonts/opentype/inter/Inter-SemiBold.otf";
constexpr const char* kRegular = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";

// A stop is looked at before the exit code, so that a tool cut short is reported as "stopped" and
// not as a failure of its own.
void run(const std::vector<std::string>& argv, const std::atomic<bool>& cancel) {
  auto r = pipeline::run_process(argv, &cancel);
  if (r.cancelled) throw std::runtime_error("stopped");
  if (r.exit_code != 0) throw std::runtime_error(argv[0] + " failed: " + pipeline::last_line(r.err_tail));
}

// Reads four bytes, lowest first: 44 AC 00 00 gives 44100. The top byte is made unsigned before
// the shift, because from 128 up it would not fit a signed int.
uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// The length of a PCM WAV file (as espeak-ng writes them), from its header.
double wav_seconds(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
  if (bytes.size() < 12 || std::string(bytes.begin(), bytes.begin() + 4) != "RIFF")
    throw std::runtime_error(path + " is not a WAV file");
  uint32_t byte_rate = 0;
  // Chunks start after the 12-byte RIFF header, each with a four-letter name and a four-byte size.
  // Walking them finds the sound even when other chunks stand in between.
  for (size_t at = 12; at + 8 <= bytes.size();) {
    std::string id(bytes.begin() + at, bytes.begin() + at + 4);
    uint32_t size = le32(&bytes[at + 4]);
    // The byte rate lies 8 bytes into the chunk's content, thus 16 from its start. It must come
    // before the data chunk to be of use there.
    if (id == "fmt " && at + 20 <= bytes.size()) byte_rate = le32(&bytes[at + 16]);
    if (id == "data" && byte_rate > 0) {
      size_t left = bytes.size() - at - 8;
      // A stated size beyond the end of the file is cut to the bytes really there. For example,
      // 66150 bytes at 44100 bytes a second last 1.5 seconds.
      return double(size > left ? left : size) / byte_rate;
    }
    // Chunks are padded to an even length: one of 5 bytes takes up 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  throw std::runtime_error(path + " has no sound");
}

void write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

// Fixed notation to the millisecond, so 0.55 becomes "0.550" and no exponent gets into the graph.
std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", v);
  return text;
}

std::string role_words(const Person& p) {
  if (p.role == "chair") return p.title + "  ·  Presiding";
  if (p.role == "vice_chair") return p.title + "  ·  Vice Chair";
  return p.title;
}

// The picture's texts are files, so that no text needs escaping in the graph (only their paths).
class Texts {
 public:
  explicit Texts(std::string prefix) : prefix_(std::move(prefix)) {}
  std::string file(const std::string& text) {
    // The count is taken before the insertion, so the files are numbered from 0. A text used
    // again, such as the name of someone who speaks several times, gets the file it already has.
    auto [it, fresh] = files_.try_emplace(text, prefix_ + "-text-" + std::to_string(files_.size()) + ".txt");
    if (fresh) write_text(it->second, text);
    return it->second;
  }

 private:
  std::string prefix_;
  std::map<std::string, std::string> files_;
};

// Builds one drawtext filter. With expansion=none, percent signs and backslashes in the text are
// drawn as they are. x and y go in unescaped, so they must not hold commas or colons; an empty
// condition shows the text throughout.
std::string drawtext(Texts& texts, const std::string& text, const char* font, int size, const std::string& colour,
                     const std::string& x, const std::string& y, const std::string& when = "") {
  std::string f = "drawtext=fontfile=" + filter_value(font) + ":textfile=" + filter_value(texts.file(text)) +
                  ":expansion=none:fontsize=" + std::to_string(size) + ":fontcolor=" + colour + ":x=" + x + ":y=" + y;
  if (!when.empty()) f += ":enable=" + filter_value(when);
  return f;
}

std::string between(double from, double to) { return "between(t," + number(from) + "," + number(to) + ")"; }

}  // namespace

// Escapes twice because ffmpeg reads a value twice, first as part of the graph and then as a
// filter's option. The inner level is therefore done first: a:b becomes a\:b and then a\\:b. The
// commas of a between() condition need only the second pass.
std::string filter_value(const std::string& value) {
  std::string own;
  for (char c : value) {
    if (c == '\\' || c == '\'' || c == ':') own += '\\';
    own += c;
  }
  std::string graph;
  for (char c : own) {
    if (c == '\\' || c == '\'' || c == '[' || c == ']' || c == ',' || c == ';') graph += '\\';
    graph += c;
  }
  return graph;
}

namespace {

PartRecording record_part(const Script& script, size_t p, const std::string& date, const std::string& stage,
                          const std::atomic<bool>& cancel) {
  // Counts from 1 with two digits: p = 0 gives "part-01" and p = 9 gives "part-10".
  const std::string name = "part-" + std::string(p < 9 ? "0" : "") + std::to_string(p + 1);
  Texts texts(stage + "/" + name);
  const auto& lines = script.parts[p];
  PartRecording part;
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
  double at = kLeadIn;
  for (size_t i = 0; i < lines.size(); ++i) {
    const Person& who = person(script, lines[i].who);
    if (!who.voice) throw std::logic_error("demo script: " + who.name + " has no voice");
    std::string wav = stage + "/" + name + "-line-" + std::to_string(i + 1) + ".wav";
    run({"espeak-ng", "-v", who.voice->espeak, "-s", std::to_string(who.voice->speed), "-p",
         std::to_string(who.voice->pitch), "-w", wav, lines[i].text},
        cancel);
    double seconds = wav_seconds(wav);
    // Stores a pointer to the script's own line, so the script must outlive the result. With a
    // first line of 2 seconds, it runs from 0.8 to 2.8 and the next one starts at 3.35.
    part.lines.push_back({&lines[i], at, at + seconds});
    at += seconds + kGap;
    // The order of the inputs matters: the graph below addresses line i as [i:a].
    argv.insert(argv.end(), {"-i", wav});
  }
  part.duration = at;

  // The sound: the lines one after another, each followed by a pause, the first after a lead-in.
  std::string graph;
  for (size_t i = 0; i < lines.size(); ++i) {
    // Only the first line is delayed, by 800 milliseconds; each one, the last included, is then
    // padded with the pause. Joined together they last exactly as long as part.duration.
    graph += "[" + std::to_string(i) + ":a]" + (i == 0 ? "adelay=" + std::to_string(int(kLeadIn * 1000)) + "," : "") +
             "apad=pad_dur=" + number(kGap) + "[a" + std::to_string(i) + "];";
  }
  for (size_t i = 0; i < lines.size(); ++i) graph += "[a" + std::to_string(i) + "]";
  graph += "concat=n=" + std::to_string(lines.size()) + ":v=0:a=1[sound];";

  // The picture: the council's header, the one speaking, and the item under way.
  const std::string header = script.body + "  ·  " + script.caption;
  graph += "color=c=0x0f172a:s=640x360:r=10:d=" + number(part.duration) + ",";
  graph += "drawbox=x=0:y=0:w=iw:h=56:color=0x1e293b:t=fill,drawbox=x=0:y=296:w=iw:h=64:color=0x1e3a5f:t=fill,";
  graph += drawtext(texts, header, kBold, 17, "0x93c5fd", "24", "20") + ",";
  graph += drawtext(texts, date, kRegular, 17, "0x94a3b8", "w-tw-24", "20") + ",";
  graph += drawtext(texts, script.location, kRegular, 16, "0x64748b", "(w-tw)/2", "248") + ",";
  for (size_t i = 0; i < part.lines.size(); ++i) {
    const Person& who = person(script, lines[i].who);
    // The first speaker is shown from 0, so the lead-in is not left without a name. Each pause
    // belongs to the one who has just spoken, and the last speaker stays until the end.
    double from = i == 0 ? 0 : part.lines[i].start;
    double to = i + 1 < part.lines.size() ? part.lines[i + 1].start : part.duration;
    // Above the middle, where the player draws its play button.
    graph += drawtext(texts, who.name, kBold, 42, "white", "(w-tw)/2", "76", between(from, to)) + ",";
    graph += drawtext(texts, role_words(who), kRegular, 22, "0x94a3b8", "(w-tw)/2", "128", between(from, to)) + ",";
  }
  for (size_t i = 0; i < part.lines.size();) {
    size_t item = lines[i].item, j = i;
    while (j < part.lines.size() && lines[j].item == item) ++j;
    double from = i == 0 ? 0 : part.lines[i].start;
    double to = j < part.lines.size() ? part.lines[j].start : part.duration;
    // at() throws if a line names an item that the agenda does not have.
    const auto& entry = script.agenda.at(item);
    graph += drawtext(texts, "Item " + entry.number + "   " + entry.title, kRegular, 21, "white", "24", "317",
                      between(from, to)) +
             ",";
    i = j;
  }
  // Every filter added above ends in a comma; the last one is blanked so that the output label
  // follows directly on a filter.
  graph.back() = ' ';
  graph += "[picture]";
  std::string graph_file = stage + "/" + name + ".filter";
  write_text(graph_file, graph);

  part.file = stage + "/" + name + ".webm";
  // WebM as the server plays it, so it keeps the file as it is; realtime VP9 at ten frames a
  // second is quick for a picture that changes with the speaker.
  argv.insert(argv.end(), {"-filter_complex_script",
                           graph_file,
                           "-map",
                           "[picture]",
                           "-map",
                           "[sound]",
                           "-c:v",
                           "libvpx-vp9",
                           "-deadline",
                           "realtime",
                           "-cpu-used",
                           "8",
                           "-row-mt",
                           "1",
                           "-b:v",
                           "250k",
                           "-c:a",
                           "libopus",
                           "-b:a",
                           "48k",
                           "-shortest",
                           "-f",
                           "webm",
                           part.file});
  run(argv, cancel);
  return part;
}

}  // namespace

std::vector<PartRecording> record(const Script& script, const std::string& date, const std::string& stage,
                                  const std::atomic<bool>& cancel) {
  // The parts are made side by side: each is a few tool runs of a second or two.
  std::vector<std::future<PartRecording>> made;
  // std::async copies its arguments, so std::cref is needed: the result's pointers must lead into
  // the caller's script, and an atomic cannot be copied at all.
  for (size_t p = 0; p < script.parts.size(); ++p)
    made.push_back(std::async(std::launch::async, record_part, std::cref(script), p, std::cref(date), std::cref(stage),
                              std::cref(cancel)));
  std::vector<PartRecording> parts;
  std::exception_ptr failed;
  // Waits for every part even after a failure, since the threads still use the caller's objects.
  // Results come in script order, and of several failures the one from the earliest part is thrown
  // on.
  for (auto& f : made) {
    try {
      parts.push_back(f.get());
    } catch (...) {
      if (!failed) failed = std::current_exception();
    }
  }
  if (failed) std::rethrow_exception(failed);
  return parts;
}

}  // namespace qv::demo
