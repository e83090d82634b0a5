/*
 * Keeps the jobs table and two things derived from it in memory: the rendered job list and the
 * counts of queued and processing jobs. A method that writes takes the database lock, changes rows
 * and calls changed(), which drops the list, raises the generation and recounts when states may
 * have moved. list_snapshot() renders the list again on demand and returns it with a tag naming
 * its generation. Locks are taken in one order, the database's and then list_mu_. The database
 * lock must let its holder take it again, since changed() recounts inside its callers' lock.
 */
#include "jobs/jobs_repo.hh"

#include <cstdio>

#include "core/clock.hh"
#include "core/ids.hh"
#include "core/json_text.hh"
#include "db/query.hh"

namespace qv {
namespace {

// The stored list is one we wrote: ["json","txt"] with plain names.
std::vector<std::string> parse_formats(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  // Takes the text between pairs of quotes: in ["json","txt"] the first pair is at 1 and 6, so
  // substr(2, 4) gives json and the search goes on at 7. Escapes are not decoded, and [] gives an
  // empty list.
  while ((pos = text.find('"', pos)) != std::string::npos) {
    size_t end = text.find('"', pos + 1);
    if (end == std::string::npos) break;
    out.push_back(text.substr(pos + 1, end - pos - 1));
    pos = end + 1;
  }
  return out;
}

const Columns<JobRow> kJob{
    {"seq", &JobRow::seq},
    {"id", &JobRow::id},
    {"status", &JobRow::status},
    {"original_filename", &JobRow::original_filename},
    {"file_size", &JobRow::file_size},
    {"input_name", &JobRow::input_name},
    {"model", &JobRow::model},
    {"requested_model", &JobRow::requested_model},
    {"language", &JobRow::language},
    {"num_speakers", &JobRow::num_speakers},
    {"diarize", &JobRow::diarize},
    {"output_formats", &JobRow::output_formats, parse_formats},
    {"output_name_template", &JobRow::output_name_template},
    {"created_at", &JobRow::created_at},
    {"updated_at", &JobRow::updated_at},
    {"completed_at", &JobRow::completed_at},
    {"progress", &JobRow::progress},
    {"progress_message", &JobRow::progress_message},
    {"error", &JobRow::error},
};

// The same record as job_to_json, written straight to text: listing thousands of jobs is the
// hottest path of the server. Texts are valid UTF-8 (checked when they come in).
void put_job(std::string& out, const JobRow& j) {
  out += "{\"id\":";
  append_json_string(out, j.id);
  out += ",\"status\":";
  append_json_string(out, j.status);
  out += ",\"original_filename\":";
  append_json_string(out, j.original_filename);
  out += ",\"file_size\":" + std::to_string(j.file_size);
  out += ",\"model\":";
  append_json_string(out, j.model);
  out += ",\"created_at\":";
  append_json_string(out, j.created_at);
  out += ",\"updated_at\":";
  append_json_string(out, j.updated_at);
  if (j.completed_at) {
    out += ",\"completed_at\":";
    append_json_string(out, *j.completed_at);
  }
  out += ",\"progress\":";
  append_json_number(out, j.progress);
  if (j.progress_message) {
    out += ",\"progress_message\":";
    append_json_string(out, *j.progress_message);
  }
  if (j.error) {
    out += ",\"error\":";
    append_json_string(out, *j.error);
  }
  out += ",\"language\":";
  append_json_nullable(out, j.language);
  out += ",\"num_speakers\":";
  out += j.num_speakers ? std::to_string(*j.num_speakers) : "null";
  out += j.diarize ? ",\"diarize\":true" : ",\"diarize\":false";
  out += ",\"output_formats\":[";
  for (size_t i = 0; i < j.output_formats.size(); ++i) {
    if (i) out += ',';
    append_json_string(out, j.output_formats[i]);
  }
  out += ']';
  if (j.output_name_template) {
    out += ",\"output_name_template\":";
    append_json_string(out, *j.output_name_template);
  }
  out += '}';
}

}  // namespace

// An absent completion time, progress message, error or name template drops its key, while an
// absent language or speaker count is written as null. put_job follows the same rule, so the two
// must change together.
json job_to_json(const JobRow& j) {
  json o;
  o["id"] = j.id;
  o["status"] = j.status;
  o["original_filename"] = j.original_filename;
  o["file_size"] = j.file_size;
  o["model"] = j.model;
  o["created_at"] = j.created_at;
  o["updated_at"] = j.updated_at;
  if (j.completed_at) o["completed_at"] = *j.completed_at;
  o["progress"] = j.progress;
  if (j.progress_message) o["progress_message"] = *j.progress_message;
  if (j.error) o["error"] = *j.error;
  o["language"] = j.language ? json(*j.language) : json(nullptr);
  o["num_speakers"] = j.num_speakers ? json(*j.num_speakers) : json(nullptr);
  o["diarize"] = j.diarize;
  o["output_formats"] = j.output_formats;
  if (j.output_name_template) o["output_name_template"] = *j.output_name_template;
  return o;
}

// The run id keeps a tag from an earlier run from matching one of this run that has the same
// generation number. Counting here makes load() right before the first change.
JobsRepo::JobsRepo(Database& db) : db_(db), run_id_(new_id().substr(0, 8)) { count_load(); }

void JobsRepo::changed(bool states) {
  // Progress alters the list but not the counts, so set_progress() passes false and skips the
  // recount. Raising the generation under the same lock as the reset tells a rendering still under
  // way that it is out of date.
  if (states) count_load();
  std::lock_guard l(list_mu_);
  list_.reset();
  ++generation_;
}

std::string JobsRepo::tag(uint64_t generation) const {
  return "\"" + run_id_ + "-" + std::to_string(generation) + "\"";
}

JobsRepo::ListSnapshot JobsRepo::list_snapshot() {
  uint64_t generation = 0;
  {
    std::lock_guard l(list_mu_);
    if (list_) return {list_, tag(generation_)};
    generation = generation_;
  }
  // Rendered beside any write; kept only when no job changed meanwhile, since the rendering
  // may predate that change.
  auto list = std::make_shared<const std::string>(list_json());
  std::lock_guard l(list_mu_);
  // If rendering begins at generation 7 and a change makes it 8, the text is returned with tag 7
  // and not kept, so the next call renders anew. Tagging it 8 would pass old text off as current.
  if (generation_ == generation) list_ = list;
  return {list, tag(generation)};
}

void JobsRepo::insert(JobRow& j) {
  auto l = db_.lock();
  j.seq = insert_row(db_,
                     "INSERT INTO jobs (id, status, original_filename, file_size, input_name, model, requested_model, "
                     "language, num_speakers, diarize, output_formats, output_name_template, created_at, updated_at, "
                     "progress, progress_message) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                     j.id, j.status, j.original_filename, j.file_size, j.input_name, j.model, j.requested_model,
                     j.language, j.num_speakers, j.diarize, json(j.output_formats).dump(), j.output_name_template,
                     j.created_at, j.updated_at, j.progress, j.progress_message);
  changed();
}

std::optional<JobRow> JobsRepo::get(const std::string& id) {
  return first_row(db_, kJob.select("FROM jobs WHERE id = ?"), kJob, id);
}

std::string JobsRepo::list_json() {
  auto snapshot = db_.snapshot();
  std::string out = "[";
  // Reserves about 420 bytes a job, so 1000 jobs get 420000 at once rather than by repeated
  // growth; a longer text still grows.
  out.reserve(static_cast<size_t>(count()) * 420);
  for_each_row(db_, kJob.select("FROM jobs ORDER BY seq DESC"), kJob, [&](const JobRow& j) {
    if (out.size() > 1) out += ',';
    put_job(out, j);
  });
  out += ']';
  return out;
}

std::vector<std::string> JobsRepo::queued_ids() {
  return all_rows(db_, "SELECT id FROM jobs WHERE status = 'queued' ORDER BY seq ASC", value<std::string>);
}

std::vector<std::string> JobsRepo::all_ids() { return all_rows(db_, "SELECT id FROM jobs", value<std::string>); }

int64_t JobsRepo::count() { return *first_row(db_, "SELECT COUNT(*) FROM jobs", value<int64_t>); }

JobsRepo::Load JobsRepo::load() {
  std::lock_guard l(list_mu_);
  return load_;
}

void JobsRepo::count_load() {
  // The columns are scalar subqueries, so a single SELECT with nothing after it returns both
  // counts in one row.
  static const Columns<Load> kLoad{{"(SELECT COUNT(*) FROM jobs WHERE status = 'queued')", &Load::queued},
                                   {"(SELECT COUNT(*) FROM jobs WHERE status = 'processing')", &Load::processing}};
  // On the writer, which sees what it has just written; in turn with other writes, so that the
  // last count kept is of the last change.
  auto l = db_.lock();
  Load counted = *first_row(db_, kLoad.select(""), kLoad);
  std::lock_guard g(list_mu_);
  load_ = counted;
}

bool JobsRepo::start(const std::string& id, const std::string& model) {
  auto l = db_.lock();
  // The status test and the change are one statement, so two callers cannot both start a job; a
  // job that is gone or not queued updates 0 rows and gives false.
  bool started = run(db_,
                     "UPDATE jobs SET status = 'processing', model = ?, progress = 0, progress_message = 'Starting', "
                     "updated_at = ? WHERE id = ? AND status = 'queued'",
                     model, now_iso8601(), id) > 0;
  changed();
  return started;
}

void JobsRepo::set_progress(const std::string& id, double progress, const std::string& message) {
  auto l = db_.lock();
  // The status test keeps a late report from touching a job that has completed, failed or been
  // requeued.
  run(db_, "UPDATE jobs SET progress = ?, progress_message = ?, updated_at = ? WHERE id = ? AND status = 'processing'",
      progress, message, now_iso8601(), id);
  changed(false);
}

void JobsRepo::complete(const std::string& id, const std::string& model, const std::string& result_json) {
  auto l = db_.lock();
  std::string now = now_iso8601();
  run(db_,
      "UPDATE jobs SET status = 'complete', model = ?, progress = 1, progress_message = 'Complete', "
      "result = ?, error = NULL, updated_at = ?, completed_at = ? WHERE id = ?",
      model, result_json, now, now, id);
  changed();
}

void JobsRepo::fail(const std::string& id, const std::string& error) {
  auto l = db_.lock();
  std::string now = now_iso8601();
  // Progress keeps its last value. An unknown id updates nothing, so a failure written late for a
  // deleted job does not bring it back.
  run(db_,
      "UPDATE jobs SET status = 'failed', error = ?, progress_message = 'Failed', updated_at = ?, "
      "completed_at = ? WHERE id = ?",
      error, now, now, id);
  changed();
}

void JobsRepo::requeue(const std::string& id) {
  auto l = db_.lock();
  run(db_,
      "UPDATE jobs SET status = 'queued', progress = 0, progress_message = 'Queued', updated_at = ? "
      "WHERE id = ? AND status = 'processing'",
      now_iso8601(), id);
  changed();
}

std::optional<std::string> JobsRepo::result(const std::string& id) {
  auto stored = first_row(db_, "SELECT result FROM jobs WHERE id = ? AND status = 'complete'",
                          value<std::optional<std::string>>, id);
  // The outer optional is empty when no complete job has this id, the inner one when its stored
  // result is NULL; callers get nullopt for both.
  return stored ? *stored : std::nullopt;
}

bool JobsRepo::remove(const std::string& id) {
  auto l = db_.lock();
  bool removed = run(db_, "DELETE FROM jobs WHERE id = ?", id) > 0;
  changed();
  return removed;
}

JobsRepo::Recovered JobsRepo::recover_interrupted(int max_interruptions, const std::string& error) {
  struct Interrupted {
    std::string id;
    int64_t interruptions = 0;
  };
  static const Columns<Interrupted> kInterrupted{{"id", &Interrupted::id},
                                                 {"interruptions", &Interrupted::interruptions}};
  Recovered recovered = db_.transaction([&] {
    Recovered out;
    // The ids are collected before rows change, since the updates move jobs out of the status
    // being selected. With a limit of 2, jobs at 0 and 1 interruptions are requeued and become 1
    // and 2, and one at 2 fails, so a job that keeps bringing the server down is not retried for
    // ever.
    for (const auto& job :
         all_rows(db_, kInterrupted.select("FROM jobs WHERE status = 'processing' ORDER BY seq ASC"), kInterrupted))
      (job.interruptions < max_interruptions ? out.requeued : out.failed).push_back(job.id);
    for (const auto& id : out.failed) fail(id, error);
    for (const auto& id : out.requeued) {
      run(db_, "UPDATE jobs SET interruptions = interruptions + 1 WHERE id = ?", id);
      requeue(id);
    }
    return out;
  });
  changed();  // the list may have been rendered between the changes above and their commit
  return recovered;
}

}  // namespace qv
