// Demo editorial documents, made from real recordings through the watch folder: one merged (the
// recording of the published demo meeting, two camera videos, corrected), one in review with
// segments in every state that begins with a camera video.
#include "editorial/demo.hh"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "core/background.hh"
#include "editorial/editorial.hh"
#include "editorial/editorial_service.hh"
#include "editorial/ingest.hh"
#include "pipeline/process.hh"
#include "watch/watch.hh"

namespace qv {
namespace fs = std::filesystem;

namespace {

const std::string kTestData = "/usr/share/pocketsphinx/test/data";
const std::string kBook = kTestData + "/librivox/sense_and_sensibility_01_austen_64kb-";

bool run(const std::vector<std::string>& argv) {
  auto r = pipeline::run_process(argv);
  if (r.exit_code != 0)
    std::fprintf(stderr, "quorvane-server: demo: %s failed: %s\n", argv[0].c_str(),
                 pipeline::last_line(r.err_tail).c_str());
  return r.exit_code == 0;
}

// A camera's recording: a test picture with the speech, in H.264 and AAC as cameras write it
// (so the server makes its playback copy).
bool make_video(const std::string& picture, const std::string& speech, const std::string& out) {
  return run({"ffmpeg",    "-nostdin", "-v",
              "error",     "-y",       "-f",
              "lavfi",     "-i",       picture + "=size=640x360:rate=25",
              "-i",        speech,     "-shortest",
              "-c:v",      "libx264",  "-preset",
              "ultrafast", "-pix_fmt", "yuv420p",
              "-c:a",      "aac",      out});
}

const char* kOpening =
    "Good evening. The council will now hear the report on the roads and bridges of the northern district.";

bool make_wav(const std::vector<std::string>& inputs, const std::string& out) {
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
  for (const auto& in : inputs) {
    if (in.size() > 4 && in.substr(in.size() - 4) == ".raw")
      argv.insert(argv.end(), {"-f", "s16le", "-ar", "16000", "-ac", "1"});
    argv.insert(argv.end(), {"-i", in});
  }
  if (inputs.size() > 1)
    argv.insert(argv.end(), {"-filter_complex", "concat=n=" + std::to_string(inputs.size()) + ":v=0:a=1"});
  argv.push_back(out);
  return run(argv);
}

// Waits for the watch folder and the ingest to turn the folder's files into available segments.
std::optional<std::vector<SegmentRow>> wait_ingested(EditorialDomain& ed, const std::string& folder, size_t files) {
  auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (std::chrono::steady_clock::now() < until && ed.ingest().running()) {
    if (auto doc = ed.repo().document_by_folder(folder);
        doc && doc->status == "review" && size_t(doc->total_segments) == files)
      return ed.repo().segments(doc->id);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  return std::nullopt;
}

json review_body(const std::string& editor, const SegmentRow& seg) {
  return json{{"editor_name", editor}, {"segments", json::parse(seg.transcript)}};
}

// An editor's correction of a segment: the speaker's name and the words as said, one sentence a
// row where the recogniser heard as many rows, else all in one row over the same time.
json corrected(const std::string& editor, const SegmentRow& seg, const std::string& speaker,
               const std::vector<std::string>& sentences) {
  json rows = json::parse(seg.transcript);
  if (rows.empty()) return review_body(editor, seg);
  if (rows.size() != sentences.size()) {
    std::string all;
    for (const auto& line : sentences) all += (all.empty() ? "" : " ") + line;
    json row = rows.front();
    row["end"] = rows.back()["end"];
    row["text"] = all;
    rows = json::array({row});
  } else {
    for (size_t i = 0; i < rows.size(); ++i) rows[i]["text"] = sentences[i];
  }
  for (auto& row : rows) row["speaker"] = speaker;
  return json{{"editor_name", editor}, {"segments", rows}};
}

}  // namespace

void seed_editorial_demo(EditorialDomain& editorial, WatchDomain& watch_domain, Background& background,
                         const std::string& tmp_dir, EditorialDemoHooks hooks) {
  if (!editorial.repo().list_documents().empty()) return;
  background.run([&editorial, &watch_domain, tmp_dir, hooks = std::move(hooks)] {
    const std::string stage = tmp_dir + "/demo-editorial";
    // The merged one is the recording of this month's published meeting (its archive entry).
    const std::string merged = "Council session 2026-05-12", open = "Council session 2026-05-26";
    std::error_code ec;
    fs::create_directories(stage + "/" + merged, ec);
    fs::create_directories(stage + "/" + open, ec);
    const std::string opening = stage + "/opening.wav", report = stage + "/report.wav";
    bool made = run({"espeak-ng", "-v", "en-us", "-s", "150", "-w", opening, kOpening}) &&
                make_wav({kBook + "0920.wav", kBook + "0930.wav"}, report) &&
                make_video("testsrc2", opening, stage + "/" + merged + "/part-01.mp4") &&
                make_video("smptehdbars", report, stage + "/" + merged + "/part-02.mp4") &&
                fs::copy_file(stage + "/" + merged + "/part-01.mp4", stage + "/" + open + "/part-01.mp4", ec) &&
                make_wav({kBook + "0870.wav"}, stage + "/" + open + "/part-02.wav") &&
                make_wav({kBook + "0880.wav", kBook + "0890.wav"}, stage + "/" + open + "/part-03.wav") &&
                make_wav({kTestData + "/goforward.raw"}, stage + "/" + open + "/part-04.wav");
    if (!made) {
      fs::remove_all(stage, ec);
      return;
    }
    auto& watch = watch_domain.config();
    // The samples are separate recordings, not cut from one with overlap.
    watch.update(json{{"enabled", true},
                      {"editorial_mode", true},
                      {"poll_interval", 2},
                      {"preserve_video", true},
                      {"editorial_overlap_seconds", 0}});
    const std::string in = watch.settings().infolder;
    // Whole folders appear at once, as a finished copy would.
    for (const auto& name : {merged, open}) fs::rename(stage + "/" + name, in + "/" + name, ec);
    fs::remove_all(stage, ec);

    auto& ed = editorial.service();
    std::vector<std::string> documents;
    try {
      if (auto segs = wait_ingested(editorial, merged, 2)) {
        const auto& v = *segs;
        ed.claim(v[0].id, "Jordan");
        ed.submit_review(v[0].id, corrected("Jordan", v[0], "Maria Alvarez",
                                            {"Good evening.",
                                             "The council will now hear the report on the roads and "
                                             "bridges of the northern district."}));
        ed.claim(v[1].id, "Jordan");
        ed.submit_review(v[1].id, corrected("Jordan", v[1], "Tom Reyes",
                                            {"Had he married a more amiable woman, he might have been made still more "
                                             "respectable than he was.",
                                             "He might even have been made amiable himself."}));
        ed.merge(segs->front().document_id);
        documents.push_back(segs->front().document_id);
        if (hooks.merged) hooks.merged(documents.back());
      }
      if (auto segs = wait_ingested(editorial, open, 4)) {
        const auto& v = *segs;
        ed.claim(v[0].id, "Jordan");
        ed.submit_review(v[0].id, review_body("Jordan", v[0]));
        ed.claim(v[1].id, "Sam");
        ed.start_review(v[1].id, "Sam");
        ed.claim(v[2].id, "Alex");
        documents.push_back(v[0].document_id);
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "quorvane-server: demo: editorial: %s\n", e.what());
    }
    if (hooks.ready && !documents.empty()) hooks.ready(documents);
  });
}

}  // namespace qv
