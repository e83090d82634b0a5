/*
 * Ties a job's row, its folder and its place in the runner's queue together. create builds them in
 * that order of need: the input is moved into the folder, the row is inserted, and only then is
 * the id queued. start brings the three back into agreement after a restart, and remove takes them
 * apart again. Reads go to the repo first, so an unknown id ends in a 404 before any path is
 * built. After a job completes, finished passes its result to the hooks registered earlier.
 */
#include "jobs/jobs_service.hh"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <set>

#include "core/api_error.hh"
#include "core/clock.hh"
#include "core/files.hh"
#include "core/ids.hh"
#include "jobs/job_runner.hh"
#include "ws/progress_hub.hh"

namespace qv {

namespace fs = std::filesystem;

namespace {
// With 2, a job is queued again after its first and second interruption and failed at the third,
// hence the + 1 in the message built in start.
constexpr int kMaxInterruptions = 2;
}  // namespace

JobsService::JobsService(JobsRepo& jobs, JobRunner& runner, Pipeline& pipeline, ProgressHub& hub, std::string jobs_dir)
    : jobs_(jobs), runner_(runner), pipeline_(pipeline), hub_(hub), jobs_dir_(std::move(jobs_dir)) {}

void JobsService::start() {
  // A job that was processing when the server went away starts over, unless it keeps being
  // cut off (it may be what brings the server down); its input is kept either way.
  try {
    auto recovered = jobs_.recover_interrupted(kMaxInterruptions, "The server stopped while the job was processing, " +
                                                                      std::to_string(kMaxInterruptions + 1) +
                                                                      " times; it is not tried again");
    // Both groups lose the output of the cut-off run, so a rerun does not begin among its files.
    // Only out is removed.
    for (const auto* ids : {&recovered.requeued, &recovered.failed})
      for (const auto& id : *ids) remove_tree(runner_.job_dir(id) + "/out");
  } catch (const DbError& e) {
    // A full disk must not keep the server down: it is needed to delete jobs and free space.
    std::fprintf(stderr, "quorvane-server: interrupted jobs are left for the next start: %s\n", e.what());
  }
  // Folders without a row are leftovers of a delete or an upload cut short by a crash.
  auto ids = jobs_.all_ids();
  // A folder whose row is not yet in this set would be deleted, so no job may be created until the
  // scan below is over.
  std::set<std::string> known(ids.begin(), ids.end());
  // With an error code, a folder that cannot be opened gives an empty iteration instead of an
  // exception.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(jobs_dir_, ec))
    if (!known.count(entry.path().filename().string())) remove_tree(entry.path().string());
  runner_.start();
  // This includes the jobs recover_interrupted put back, and keeps the oldest first.
  for (const auto& id : jobs_.queued_ids()) runner_.enqueue(id);
}

namespace {

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
  return out.empty() ? "none" : out;
}

}  // namespace

// The result is a name even when missing is set; the caller decides whether that is an error. With
// models A (en) and B (de), asking for A in de returns A and fills missing, while asking for an
// unknown X in de returns B and reports X.
std::string JobsService::model_to_run(const std::string& model, const std::optional<std::string>& language,
                                      std::string& missing) {
  std::vector<ModelEntry> ready;
  for (const auto& m : pipeline_.models())
    if (m.downloaded) ready.push_back(m);
  std::vector<std::string> names, languages;
  for (const auto& m : ready) {
    names.push_back(m.name);
    if (!m.language.empty() && std::find(languages.begin(), languages.end(), m.language) == languages.end())
      languages.push_back(m.language);
  }
  // Points into ready, which must not change from here on.
  const ModelEntry* asked = nullptr;
  for (const auto& m : ready)
    if (!model.empty() && m.name == model) asked = &m;
  if (!model.empty() && !asked)
    missing = "Model \"" + model + "\" is not available on this server; its models: " + joined(names);
  if (language) {
    std::string want = language_prefix(*language);
    // A model of unknown language is taken at its word.
    auto speaks = [&](const ModelEntry& m) { return m.language.empty() || m.language == want; };
    if (asked) {
      if (!speaks(*asked))
        missing = "Language \"" + *language + "\" is not available with model \"" + asked->name +
                  "\", which recognises " + asked->language;
      return asked->name;
    }
    // Only an exact language match is picked here. A model of unknown language is not chosen, but
    // it does keep the language from being reported as missing, and the default model is returned.
    for (const auto& m : ready)
      if (m.language == want) return m.name;
    if (missing.empty() && std::none_of(ready.begin(), ready.end(), speaks))
      missing = "Language \"" + *language + "\" is not available on this server; its languages: " + joined(languages);
  }
  return asked ? asked->name : pipeline_.default_model();
}

JobRow JobsService::create(const NewJob& in) {
  JobRow j;
  j.id = new_id();
  j.status = "queued";
  j.original_filename = in.original_filename;
  j.file_size = in.file_size;
  // Only the extension of the client's name reaches the disk: "talk.mp3" is stored as input.mp3.
  // One longer than 10 characters, dot included, or with other characters than letters and digits
  // is dropped, leaving input.
  std::string ext = fs::path(in.original_filename).extension().string();
  bool ext_ok = ext.size() <= 10;
  for (char c : ext)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.')) ext_ok = false;
  j.input_name = "input" + (ext_ok ? ext : std::string());
  j.requested_model = in.model;
  std::string missing;
  j.model = model_to_run(in.model, in.language, missing);
  // Thrown before the folder exists, so there is nothing to undo here and the temporary file is
  // still the caller's.
  if (!missing.empty() && in.refuse_unavailable) throw ApiError(400, missing);
  j.language = in.language;
  j.num_speakers = in.num_speakers;
  j.diarize = in.diarize;
  j.output_formats = in.formats;
  j.output_name_template = in.name_template;
  j.created_at = j.updated_at = now_iso8601();
  j.progress = 0;
  j.progress_message = "Queued";

  std::string dir = runner_.job_dir(j.id);
  fs::create_directories(dir);
  // A rename does not copy, so the temporary file must be on the same file system as the job
  // folders. From here the input belongs to the job's folder.
  fs::rename(in.tmp_path, dir + "/" + j.input_name);
  try {
    jobs_.insert(j);
  } catch (...) {
    // Without a row nothing would refer to the folder, so it goes, input included.
    remove_tree(dir);
    throw;
  }
  // Last, so that a worker taking the id finds both the row and the input.
  runner_.enqueue(j.id);
  return j;
}

JobRow JobsService::get(const std::string& id) {
  auto job = jobs_.get(id);
  if (!job) throw ApiError(404, "Job not found");
  return *job;
}

void JobsService::remove(const std::string& id) {
  get(id);
  std::string dir = runner_.job_dir(id);
  bool running = false;
  try {
    running = runner_.remove(id);
  } catch (const DbError& e) {
    // On a full disk the database needs room to record the delete: the job's files make it.
    if (e.code != SQLITE_FULL || runner_.is_running(id)) throw;
    // A running job never gets here, as its files are in use. The delete is tried once more, and a
    // second failure goes to the caller.
    remove_tree(dir);
    running = runner_.remove(id);
  }
  if (!running) {
    remove_tree(dir);
    hub_.post(id, -1, "Job deleted", true);
  }
}

json JobsService::result(const std::string& id) {
  JobRow job = get(id);
  auto text = jobs_.result(id);
  if (!text) {
    if (job.status == "failed") throw ApiError(409, "Job failed: " + job.error.value_or("unknown error"));
    throw ApiError(404, "Job is not complete yet (status: " + job.status + ")");
  }
  json r = json::parse(*text);
  // Looked up at each read instead of being stored with the result; with no source set it is an
  // empty object.
  r["speaker_matches"] = matches_ ? matches_(id) : json::object();
  return r;
}

std::string JobsService::output_path(const std::string& id, const std::string& name) {
  get(id);
  auto text = jobs_.result(id);
  if (!text) throw ApiError(404, "File not found");
  // Parsing without exceptions: unreadable text gives a value that is not an object, so the name
  // stays unknown and the answer is a 404.
  json r = json::parse(*text, nullptr, false);
  bool known = false;
  if (r.is_object() && r["output_files"].is_object())
    for (const auto& [fmt, file] : r["output_files"].items())
      if (file.is_string() && file.get<std::string>() == name) known = true;
  // Only the job's own output names are served; they never hold a separator.
  if (!known || name.find('/') != std::string::npos || name == "." || name == "..")
    throw ApiError(404, "File not found");
  return runner_.job_dir(id) + "/out/" + name;
}

void JobsService::finished(const std::string& job_id, const TranscriptResult& result) {
  // An exception from one hook keeps the later ones from running. hooks_ has no lock, so hooks
  // must be added before the workers start.
  for (const auto& hook : hooks_) hook(job_id, result);
}

}  // namespace qv
