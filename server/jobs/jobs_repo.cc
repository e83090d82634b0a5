#include "jobs/jobs_repo.hh"

#include <glib.h>

#include <cstdio>

#include "core/clock.hh"

namespace qv {
namespace {

constexpr const char* kCols =
    "seq, id, status, original_filename, file_size, input_name, model, requested_model, language, num_speakers, "
    "diarize, output_formats, output_name_template, created_at, updated_at, completed_at, progress, "
    "progress_message, error";

// The stored list is one we wrote: ["json","txt"] with plain names.
std::vector<std::string> parse_formats(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while ((pos = text.find('"', pos)) != std::string::npos) {
    size_t end = text.find('"', pos + 1);
    if (end == std::string::npos) break;
    out.push_back(text.substr(pos + 1, end - pos - 1));
    pos = end + 1;
  }
  return out;
}

JobRow read_row(const Stmt& st) {
  JobRow j;
  j.seq = st.integer(0);
  j.id = st.text(1);
  j.status = st.text(2);
  j.original_filename = st.text(3);
  j.file_size = st.integer(4);
  j.input_name = st.text(5);
  j.model = st.text(6);
  j.requested_model = st.text(7);
  j.language = st.opt_text(8);
  if (!st.is_null(9)) j.num_speakers = st.integer(9);
  j.diarize = st.integer(10) != 0;
  j.output_formats = parse_formats(st.text(11));
  j.output_name_template = st.opt_text(12);
  j.created_at = st.text(13);
  j.updated_at = st.text(14);
  j.completed_at = st.opt_text(15);
  j.progress = st.real(16);
  j.progress_message = st.opt_text(17);
  j.error = st.opt_text(18);
  return j;
}

void put_string(std::string& out, std::string_view v) {
  out += '"';
  size_t run = 0;  // start of the stretch that needs no escaping
  for (size_t i = 0; i < v.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(v[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(v.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        out += buf;
      }
    }
  }
  out.append(v.data() + run, v.size() - run);
  out += '"';
}

void put_number(std::string& out, double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  out += buf;
}

// The same record as job_to_json, written straight to text: listing thousands of jobs is the
// hottest path of the server. Texts are valid UTF-8 (checked when they come in).
void put_job(std::string& out, const JobRow& j) {
  out += "{\"id\":";
  put_string(out, j.id);
  out += ",\"status\":";
  put_string(out, j.status);
  out += ",\"original_filename\":";
  put_string(out, j.original_filename);
  out += ",\"file_size\":" + std::to_string(j.file_size);
  out += ",\"model\":";
  put_string(out, j.model);
  out += ",\"created_at\":";
  put_string(out, j.created_at);
  out += ",\"updated_at\":";
  put_string(out, j.updated_at);
  if (j.completed_at) {
    out += ",\"completed_at\":";
    put_string(out, *j.completed_at);
  }
  out += ",\"progress\":";
  put_number(out, j.progress);
  if (j.progress_message) {
    out += ",\"progress_message\":";
    put_string(out, *j.progress_message);
  }
  if (j.error) {
    out += ",\"error\":";
    put_string(out, *j.error);
  }
  out += ",\"language\":";
  if (j.language)
    put_string(out, *j.language);
  else
    out += "null";
  out += ",\"num_speakers\":";
  out += j.num_speakers ? std::to_string(*j.num_speakers) : "null";
  out += j.diarize ? ",\"diarize\":true" : ",\"diarize\":false";
  out += ",\"output_formats\":[";
  for (size_t i = 0; i < j.output_formats.size(); ++i) {
    if (i) out += ',';
    put_string(out, j.output_formats[i]);
  }
  out += ']';
  if (j.output_name_template) {
    out += ",\"output_name_template\":";
    put_string(out, *j.output_name_template);
  }
  out += '}';
}

}  // namespace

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

JobsRepo::JobsRepo(Database& db) : db_(db) {
  char* uuid = g_uuid_string_random();
  run_id_ = std::string(uuid).substr(0, 8);
  g_free(uuid);
}

void JobsRepo::changed() {
  list_.reset();
  ++generation_;
}

JobsRepo::ListSnapshot JobsRepo::list_snapshot() {
  auto l = db_.lock();
  if (!list_) list_ = std::make_shared<const std::string>(list_json());
  return {list_, "\"" + run_id_ + "-" + std::to_string(generation_) + "\""};
}

void JobsRepo::insert(JobRow& j) {
  auto l = db_.lock();
  Stmt st(db_.raw(),
          "INSERT INTO jobs (id, status, original_filename, file_size, input_name, model, requested_model, language, "
          "num_speakers, diarize, output_formats, output_name_template, created_at, updated_at, progress, "
          "progress_message) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  st.bind(1, j.id).bind(2, j.status).bind(3, j.original_filename).bind(4, j.file_size).bind(5, j.input_name);
  st.bind(6, j.model).bind(7, j.requested_model).bind(8, j.language).bind(9, j.num_speakers);
  st.bind(10, j.diarize ? 1 : 0).bind(11, json(j.output_formats).dump()).bind(12, j.output_name_template);
  st.bind(13, j.created_at).bind(14, j.updated_at).bind(15, j.progress).bind(16, j.progress_message);
  st.run();
  j.seq = sqlite3_last_insert_rowid(db_.raw());
  changed();
}

std::optional<JobRow> JobsRepo::get(const std::string& id) {
  auto l = db_.lock();
  Stmt st(db_.raw(), std::string("SELECT ") + kCols + " FROM jobs WHERE id = ?");
  st.bind(1, id);
  if (!st.step()) return std::nullopt;
  return read_row(st);
}

std::string JobsRepo::list_json() {
  auto l = db_.lock();
  Stmt st(db_.raw(), std::string("SELECT ") + kCols + " FROM jobs ORDER BY seq DESC");
  std::string out = "[";
  out.reserve(static_cast<size_t>(count()) * 420);
  bool first = true;
  while (st.step()) {
    if (!first) out += ',';
    first = false;
    put_job(out, read_row(st));
  }
  out += ']';
  return out;
}

namespace {

std::vector<std::string> select_ids(Database& db, const char* sql) {
  auto l = db.lock();
  Stmt st(db.raw(), sql);
  std::vector<std::string> out;
  while (st.step()) out.push_back(st.text(0));
  return out;
}

}  // namespace

std::vector<std::string> JobsRepo::queued_ids() {
  return select_ids(db_, "SELECT id FROM jobs WHERE status = 'queued' ORDER BY seq ASC");
}

std::vector<std::string> JobsRepo::all_ids() { return select_ids(db_, "SELECT id FROM jobs"); }

int64_t JobsRepo::count() {
  auto l = db_.lock();
  Stmt st(db_.raw(), "SELECT COUNT(*) FROM jobs");
  st.step();
  return st.integer(0);
}

JobsRepo::Load JobsRepo::load() {
  auto l = db_.lock();
  Stmt st(db_.raw(), "SELECT COALESCE(SUM(status = 'queued'), 0), COALESCE(SUM(status = 'processing'), 0) FROM jobs");
  st.step();
  return {st.integer(0), st.integer(1)};
}

bool JobsRepo::start(const std::string& id, const std::string& model) {
  auto l = db_.lock();
  Stmt st(db_.raw(),
          "UPDATE jobs SET status = 'processing', model = ?, progress = 0, progress_message = 'Starting', "
          "updated_at = ? WHERE id = ? AND status = 'queued'");
  st.bind(1, model).bind(2, now_iso8601()).bind(3, id).run();
  changed();
  return sqlite3_changes(db_.raw()) > 0;
}

void JobsRepo::set_progress(const std::string& id, double progress, const std::string& message) {
  auto l = db_.lock();
  Stmt st(db_.raw(),
          "UPDATE jobs SET progress = ?, progress_message = ?, updated_at = ? WHERE id = ? AND status = 'processing'");
  st.bind(1, progress).bind(2, message).bind(3, now_iso8601()).bind(4, id).run();
  changed();
}

void JobsRepo::complete(const std::string& id, const std::string& model, const std::string& result_json) {
  auto l = db_.lock();
  std::string now = now_iso8601();
  Stmt st(db_.raw(),
          "UPDATE jobs SET status = 'complete', model = ?, progress = 1, progress_message = 'Complete', "
          "result = ?, error = NULL, updated_at = ?, completed_at = ? WHERE id = ?");
  st.bind(1, model).bind(2, result_json).bind(3, now).bind(4, now).bind(5, id).run();
  changed();
}

void JobsRepo::fail(const std::string& id, const std::string& error) {
  auto l = db_.lock();
  std::string now = now_iso8601();
  Stmt st(db_.raw(),
          "UPDATE jobs SET status = 'failed', error = ?, progress_message = 'Failed', updated_at = ?, "
          "completed_at = ? WHERE id = ?");
  st.bind(1, error).bind(2, now).bind(3, now).bind(4, id).run();
  changed();
}

void JobsRepo::requeue(const std::string& id) {
  auto l = db_.lock();
  Stmt st(db_.raw(),
          "UPDATE jobs SET status = 'queued', progress = 0, progress_message = 'Queued', updated_at = ? "
          "WHERE id = ? AND status = 'processing'");
  st.bind(1, now_iso8601()).bind(2, id).run();
  changed();
}

std::optional<std::string> JobsRepo::result(const std::string& id) {
  auto l = db_.lock();
  Stmt st(db_.raw(), "SELECT result FROM jobs WHERE id = ? AND status = 'complete'");
  st.bind(1, id);
  if (!st.step()) return std::nullopt;
  return st.opt_text(0);
}

bool JobsRepo::remove(const std::string& id) {
  auto l = db_.lock();
  Stmt st(db_.raw(), "DELETE FROM jobs WHERE id = ?");
  st.bind(1, id).run();
  changed();
  return sqlite3_changes(db_.raw()) > 0;
}

JobsRepo::Recovered JobsRepo::recover_interrupted(int max_interruptions, const std::string& error) {
  return db_.transaction([&] {
    Recovered out;
    Stmt st(db_.raw(), "SELECT id, interruptions FROM jobs WHERE status = 'processing' ORDER BY seq ASC");
    while (st.step()) (st.integer(1) < max_interruptions ? out.requeued : out.failed).push_back(st.text(0));
    for (const auto& id : out.failed) fail(id, error);
    for (const auto& id : out.requeued) {
      Stmt up(db_.raw(), "UPDATE jobs SET interruptions = interruptions + 1 WHERE id = ?");
      up.bind(1, id).run();
      requeue(id);
    }
    return out;
  });
}

}  // namespace qv
