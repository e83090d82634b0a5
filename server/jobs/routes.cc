// /api/jobs: upload, list, get, delete, result, downloads, progress channel.

#include "core/api_error.hh"
#include "core/options.hh"
#include "http/router.hh"
#include "jobs/jobs.hh"
#include "jobs/jobs_repo.hh"
#include "jobs/jobs_service.hh"
#include "jobs/upload.hh"
#include "ws/progress_hub.hh"

namespace qv {

namespace {

// The list is rendered once per change of the jobs and sent from that copy; a client that
// names the copy it has gets a 304 without a body.
void send_job_list(JobsRepo& repo, Response& res) {
  auto list = repo.list_snapshot();
  // Any cache must ask again each time: the list changes with every job's progress.
  res.set_header("Cache-Control", "no-cache");
  res.send_tagged(list.json, "application/json", list.etag);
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
  r.add("GET", "/api/jobs", [&repo](Request&, Response& res) { send_job_list(repo, res); });
  r.add("POST", "/api/jobs", [&jobs](Request& req, Response& res) { finish_upload(jobs, req, res); },
        {.stream = [tmp = opts.tmp_dir(), limit = opts.max_upload_bytes](IncomingBody& body) {
          begin_upload(tmp, limit, body);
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
    res.send_attachment(jobs.output_path(req.param("jobId"), name), name);
  });
  r.add("GET", "/api/jobs/{jobId}/progress", [&jobs](Request& req, Response&) { jobs.get(req.param("jobId")); },
        {.accept = [&repo, &hub](const Request& req, SoupWebsocketConnection* conn) {
          accept_progress(repo, hub, req.param("jobId"), conn);
        }});
}

}  // namespace qv
