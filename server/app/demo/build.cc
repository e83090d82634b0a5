#include "app/demo/build.hh"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "app/demo/council.hh"
#include "app/demo/folder.hh"
#include "app/demo/media.hh"
#include "core/options.hh"
#include "editor/editor.hh"
#include "editor/editor_service.hh"
#include "editorial/editorial.hh"
#include "editorial/editorial_repo.hh"
#include "editorial/editorial_service.hh"
#include "jobs/demo.hh"
#include "jobs/jobs.hh"
#include "meetings/demo.hh"
#include "meetings/meetings.hh"
#include "speakers/speakers.hh"
#include "speakers/speakers_service.hh"
#include "watch/watch.hh"

namespace qv::demo {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Stopped {};

constexpr int kSteps = 8;
const char* kReviewer = "Jordan";
const char* kDialogue = "council-meeting.wav";

class Steps {
 public:
  explicit Steps(const std::atomic<bool>& stopping) : stopping_(stopping) {}
  void begin(const char* what) {
    check();
    std::printf("Demo: step %d of %d: %s\n", ++done_, kSteps, what);
    std::fflush(stdout);
  }
  void check() const {
    if (stopping_) throw Stopped{};
  }
  void pause() const {
    check();
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    check();
  }

 private:
  const std::atomic<bool>& stopping_;
  int done_ = 0;
};

// "December 14, 2026" of a scheduled_start text.
std::string long_date(const std::string& start) {
  GTimeZone* tz = g_time_zone_new_local();
  GDateTime* at = g_date_time_new_from_iso8601(start.c_str(), tz);
  g_time_zone_unref(tz);
  if (!at) return start.substr(0, 10);
  gchar* text = g_date_time_format(at, "%B %-d, %Y");
  std::string out = text ? text : start.substr(0, 10);
  g_free(text);
  g_date_time_unref(at);
  return out;
}

// A script's recording, made and then transcribed into a document.
struct Recorded {
  const Script* script;
  std::string start;   // scheduled_start of its meeting
  std::string folder;  // of the watch folder, and the document's name
  std::vector<PartRecording> parts;
  std::string document_id;
  std::vector<std::string> segments;  // in part order
  std::vector<double> offsets;        // where each part begins in the document's time
};

Recorded record_script(const Script& script, const std::string& start, const std::string& stage,
                       const std::atomic<bool>& stopping) {
  Recorded r{&script, start, script.folder + " " + start.substr(0, 10), {}, {}, {}, {}};
  std::string dir = stage + "/" + r.folder;
  fs::create_directories(dir);
  r.parts = record(script, long_date(start), dir, stopping);
  // The recordings alone go into the watch folder; the work files stay behind.
  std::string take = stage + "/take/" + r.folder;
  fs::create_directories(take);
  for (const auto& part : r.parts) fs::rename(part.file, take + "/" + fs::path(part.file).filename().string());
  return r;
}

// Waits until the watch folder and the ingest have made the document, every part transcribed.
void wait_ingested(EditorialDomain& editorial, Recorded& r, const Steps& steps) {
  for (;;) {
    if (auto doc = editorial.repo().document_by_folder(r.folder)) {
      if (doc->failed_segments > 0) throw std::runtime_error(r.folder + ": a part could not be transcribed");
      if (size_t(doc->total_segments) == r.parts.size() && doc->pending_segments == 0) {
        r.document_id = doc->id;
        double at = 0;
        for (size_t i = 0; i < r.parts.size(); ++i) {
          std::string name = fs::path(r.parts[i].file).filename().string();
          for (const auto& seg : editorial.repo().segments(doc->id)) {
            if (seg.original_filename != name) continue;
            r.segments.push_back(seg.id);
            r.offsets.push_back(at);
            at += seg.duration;
          }
        }
        if (r.segments.size() != r.parts.size()) throw std::runtime_error(r.folder + ": a part is missing");
        return;
      }
    }
    steps.pause();
  }
}

// What the editor makes of a part: each line as said, by its speaker, where it lies.
json corrected_rows(const PartRecording& part) {
  json rows = json::array();
  for (const auto& l : part.lines)
    rows.push_back({{"start", std::round(l.start * 100) / 100},
                    {"end", std::round(l.end * 100) / 100},
                    {"speaker", l.line->who},
                    {"text", l.line->text}});
  return rows;
}

void review(EditorialService& ed, const Recorded& r, size_t part) {
  ed.claim(r.segments[part], std::string(kReviewer));
  ed.submit_review(r.segments[part], {{"editor_name", kReviewer}, {"segments", corrected_rows(r.parts[part])}});
}

// Where a line of a part lies in the document's time.
double when(const Recorded& r, size_t part, size_t line) { return r.offsets[part] + r.parts[part].lines[line].start; }

meetings_demo::MeetingPlan plan_of(const Recorded& r, const std::string& status) {
  const Script& s = *r.script;
  meetings_demo::MeetingPlan plan;
  plan.title = s.title;
  plan.type = s.type;
  plan.body = s.body;
  plan.location = s.location;
  plan.start = r.start;
  plan.status = status;
  plan.document_id = r.document_id;
  for (const auto& p : s.people) {
    plan.people.push_back({p.name, p.title, p.role});
    plan.roll_call[p.name] = p.attendance;
  }
  // Each item is timed where it is first taken up, if the recording reaches it.
  for (size_t i = 0; i < s.agenda.size(); ++i) {
    meetings_demo::Item item{s.agenda[i].number, s.agenda[i].title, s.agenda[i].type, std::nullopt,
                             s.agenda[i].description};
    for (size_t p = 0; p < s.parts.size() && !item.at; ++p)
      for (size_t l = 0; l < s.parts[p].size() && !item.at; ++l)
        if (s.parts[p][l].item == i) item.at = std::round(when(r, p, l) * 10) / 10;
    plan.items.push_back(item);
  }
  for (const auto& m : s.motions) plan.motions.push_back({m.item, m.text, m.moved_by, m.seconded_by, m.votes});
  double seconds = r.offsets.back() + r.parts.back().duration;
  plan.minutes_sat = std::max(1, int(std::ceil(seconds / 60)));
  return plan;
}

void mark_up(EditorService& editor, const Recorded& r) {
  const Script& s = *r.script;
  for (size_t p = 0; p < s.parts.size(); ++p)
    for (size_t l = 0; l < s.parts[p].size(); ++l)
      if (const auto& mark = s.parts[p][l].mark)
        editor.create_index_point({{"document_id", r.document_id},
                                   {"category", mark->category},
                                   {"label", mark->label},
                                   {"video_timestamp", std::round(when(r, p, l) * 10) / 10},
                                   {"created_by", kReviewer}});
  for (const auto& note : s.notes) {
    json made = editor.create_annotation({{"document_id", r.document_id},
                                          {"editor_name", "Sam"},
                                          {"annotation_type", note.type},
                                          {"label", note.label},
                                          {"video_timestamp", std::round(when(r, note.part, note.line) * 10) / 10}});
    if (note.resolved) editor.resolve_annotation(made["id"]);
  }
}

void wait_jobs(JobsDomain& jobs, const std::vector<std::string>& ids, const Steps& steps) {
  for (const auto& id : ids) {
    for (;;) {
      auto job = jobs.find(id);
      if (!job || job->status == "complete" || job->status == "failed") break;
      steps.pause();
    }
  }
}

// The sample dialogue is the mayor and a council member: their voices become speaker profiles.
void enroll_council(const Parts& p, const std::vector<std::string>& jobs) {
  for (const auto& id : jobs) {
    auto job = p.jobs.find(id);
    if (!job || job->status != "complete" || job->original_filename != kDialogue) continue;
    std::vector<std::string> labels;
    const json result = p.jobs.result(id);
    for (const auto& row : result["segments"]) {
      std::string label = row.value("speaker", "");
      if (!label.empty() && std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
    }
    const char* names[] = {"Maria Alvarez", "David Chen"};
    for (size_t i = 0; i < labels.size() && i < 2; ++i) p.speakers.service().enroll(id, labels[i], names[i]);
  }
}

}  // namespace

void build(const Parts& p) {
  const auto began = Clock::now();
  Steps steps(p.stopping);
  try {
    const std::string stage = p.opts.tmp_dir() + "/demo";
    fs::remove_all(stage);
    fs::create_directories(stage);
    int day = demo_today();
    std::string meeting_start = demo_date(0, day > 7 ? day - 7 : 1, 19, 0);
    std::string workshop_start = demo_date(0, day, 18, 0);

    auto& watch = p.watch.config();
    // Each part is a recording of its own, not cut from one with an overlap.
    watch.update(json{{"enabled", true},
                      {"editorial_mode", true},
                      {"poll_interval", 2},
                      {"preserve_video", true},
                      {"editorial_overlap_seconds", 0}});
    const std::string in = watch.settings().infolder;
    fs::create_directories(in);
    // Whole folders appear at once, as a finished copy would; the first is transcribed while the
    // rest is made.
    auto drop = [&](const Recorded& r) { fs::rename(stage + "/take/" + r.folder, in + "/" + r.folder); };

    steps.begin("recording the council's regular meeting: four voices, four parts");
    Recorded regular = record_script(regular_meeting(), meeting_start, stage, p.stopping);
    drop(regular);
    steps.begin("recording the council's budget workshop");
    Recorded workshop = record_script(budget_workshop(), workshop_start, stage, p.stopping);
    drop(workshop);

    steps.begin("queueing the sample transcription jobs; the council's other meetings");
    std::vector<std::string> jobs = seed_jobs_demo(p.jobs, p.opts.tmp_dir());
    seed_meetings(p.db);

    steps.begin("transcribing the meetings' recordings (the longest step)");
    wait_ingested(p.editorial, regular, steps);
    wait_ingested(p.editorial, workshop, steps);

    steps.begin("correcting the regular meeting's transcript and merging it");
    auto& ed = p.editorial.service();
    for (size_t i = 0; i < regular.parts.size(); ++i) review(ed, regular, i);
    ed.merge(regular.document_id);

    steps.begin("recording attendance, agenda, motions and votes; publishing the regular meeting");
    seed_meeting(p.meetings.service(), plan_of(regular, "published"));
    seed_meeting(p.meetings.service(), plan_of(workshop, "live"));

    steps.begin("reviewing the workshop's recording; indexing and annotating both recordings");
    // One part of the workshop in each state a review goes through.
    review(ed, workshop, 0);
    ed.claim(workshop.segments[1], std::string("Sam"));
    ed.start_review(workshop.segments[1], std::string("Sam"));
    ed.claim(workshop.segments[2], std::string("Alex"));
    mark_up(p.editor.service(), regular);
    mark_up(p.editor.service(), workshop);

    steps.begin("finishing the sample transcription jobs; the council's voices as speaker profiles");
    wait_jobs(p.jobs, jobs, steps);
    enroll_council(p, jobs);
    fs::remove_all(stage);

    double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    mark_complete(p.opts.data_dir, seconds);
    std::printf("Demo: complete, made in %.0f s; later starts use it as it is.\n", seconds);
  } catch (const Stopped&) {
    std::printf("Demo: stopped before it was complete; the next start with --demo makes it again.\n");
  } catch (const std::exception& e) {
    std::printf("Demo: failed: %s. The next start with --demo makes it again.\n", e.what());
  }
  std::fflush(stdout);
}

}  // namespace qv::demo
