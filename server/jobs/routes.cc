// /api/jobs: upload, list, get, delete, result, downloads, progress channel.

#include "core/api_error.hh"
#include "core/options.hh"
#include "http/file_response.hh"
#include "http/router.hh"
#include "jobs/jobs.hh"
#include "jobs/jobs_repo.hh"
#include "jobs/jobs_service.hh"
#include "jobs/upload.hh"
#include "ws/progress_hub.hh"

namespace qv {

namespace {

// The file is mapped as it is now: deleting the job meanwhile neither cuts nor changes the answer.
void send_download(Response& res, const std::string& path, const std::string& name) {
  GError* err = nullptr;
  GMappedFile* mf = g_mapped_file_new(path.c_str(), FALSE, &err);
  if (!mf) {
    g_clear_error(&err);
    throw ApiError(404, "File not found");
  }
  GBytes* bytes = g_mapped_file_get_bytes(mf);
  g_mapped_file_unref(mf);
  res.set_header("Content-Disposition", attachment_disposition(name));
  res.send_bytes(bytes, content_type_for(name));
  g_bytes_unref(bytes);
}

// Whether an If-None-Match header names etag ("*", or one of a comma-separated list; weak tags
// compare by their value).
bool names_tag(const std::string& header, const std::string& etag) {
  size_t pos = 0;
  while (pos < header.size()) {
    size_t comma = header.find(',', pos);
    std::string tag = header.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    pos = comma == std::string::npos ? header.size() : comma + 1;
    size_t b = tag.find_first_not_of(" \t"), e = tag.find_last_not_of(" \t");
    if (b == std::string::npos) continue;
    tag = tag.substr(b, e - b + 1);
    if (tag.rfind("W/", 0) == 0) tag = tag.substr(2);
    if (tag == "*" || tag == etag) return true;
  }
  return false;
}

// The list is rendered once per change of the jobs and sent from that copy; a client that
// names the copy it has gets a 304 without a body.
void send_job_list(JobsRepo& repo, Request& req, Response& res) {
  auto list = repo.list_snapshot();
  res.set_header("ETag", list.etag);
  // Any cache must ask again each time: the list changes with every job's progress.
  res.set_header("Cache-Control", "no-cache");
  if (names_tag(req.header("If-None-Match"), list.etag)) return res.send_text("", "application/json", 304);
  auto* keep = new std::shared_ptr<const std::string>(list.json);
  GBytes* bytes = g_bytes_new_with_free_func(
      list.json->data(), list.json->size(),
      [](gpointer p) { delete static_cast<std::shared_ptr<const std::string>*>(p); }, keep);
  res.send_bytes(bytes, "application/json");
  g_bytes_unref(bytes);
}

void accept_progress(JobsRepo& repo, ProgressHub& hub, const std::string& id, SoupWebsocketConnection* conn) {
  auto job = repo.get(id);
  if (!job) return ProgressHub::send_final(conn, -1, "Job not found");
  if (job->status == "complete") return ProgressHub::send_final(conn, 1, "Complete");
  if (job->status == "failed") return ProgressHub::send_final(conn, -1, job->error.value_or("Failed"));
  hub.subscribe(id, conn, job->progress, job->progress_message.value_or(job->status == "queued" ? "Queued" : ""));
}

}  // namespace

void JobsDomain::register_routes(Router& r, ProgressHub& hub, const ServerOptions& opts) {
  auto& jobs = *service_;
  auto& repo = *repo_;
  r.add("GET", "/api/jobs", [&repo](Request& req, Response& res) { send_job_list(repo, req, res); });
  r.add("POST", "/api/jobs", [&jobs](Request& req, Response& res) { finish_upload(jobs, req, res); },
        {.stream = [tmp = opts.tmp_dir(), limit = opts.max_upload_bytes](SoupServerMessage* msg) {
          begin_upload(tmp, limit, msg);
        }});
  r.add("GET", "/api/jobs/{jobId}",
        [&jobs](Request& req, Response& res) { res.send_json(job_to_json(jobs.get(req.param("jobId")))); });
  r.add("DELETE", "/api/jobs/{jobId}", [&jobs](Request& req, Response& res) {
    jobs.remove(req.param("jobId"));
    res.send_json({{"id", req.param("jobId")}, {"deleted", true}});
  });
  r.add("GET", "/api/jobs/{jobId}/result",
        [&jobs](Request& req, Response& res) { res.send_json(jobs.result(req.param("jobId"))); });
  r.add("GET", "/api/jobs/{jobId}/download/{name}", [&jobs](Request& req, Response& res) {
    const std::string& name = req.param("name");
    send_download(res, jobs.output_path(req.param("jobId"), name), name);
  });
  r.add("GET", "/api/jobs/{jobId}/progress", [&jobs](Request& req, Response&) { jobs.get(req.param("jobId")); },
        {.accept = [&repo, &hub](const Request& req, SoupWebsocketConnection* conn) {
          accept_progress(repo, hub, req.param("jobId"), conn);
        }});
}

}  // namespace qv
