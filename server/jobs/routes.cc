// /api/jobs: upload, list, get, delete, result, downloads, progress channel.
#include <filesystem>

#include "app/services.hh"
#include "core/api_error.hh"
#include "http/router.hh"
#include "jobs/jobs_service.hh"
#include "jobs/upload.hh"

namespace qv {
namespace fs = std::filesystem;

namespace {

const char* content_type_for(const std::string& name) {
  auto ext = fs::path(name).extension().string();
  if (ext == ".json") return "application/json";
  if (ext == ".txt") return "text/plain; charset=utf-8";
  if (ext == ".srt") return "application/x-subrip; charset=utf-8";
  if (ext == ".vtt") return "text/vtt; charset=utf-8";
  if (ext == ".docx") return "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
  return "application/octet-stream";
}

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
  // ASCII fallback name plus the exact UTF-8 name for clients that read filename*.
  std::string ascii;
  for (unsigned char c : name) ascii.push_back(c >= 0x20 && c < 0x7f && c != '"' && c != '\\' ? static_cast<char>(c) : '_');
  char* enc = g_uri_escape_string(name.c_str(), nullptr, FALSE);
  res.set_header("Content-Disposition", "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + enc);
  g_free(enc);
  res.send_bytes(bytes, content_type_for(name));
  g_bytes_unref(bytes);
}

void accept_progress(Services& s, const std::string& id, SoupWebsocketConnection* conn) {
  auto job = s.get<JobsRepo>().get(id);
  if (!job) return ProgressHub::send_final(conn, -1, "Job not found");
  if (job->status == "complete") return ProgressHub::send_final(conn, 1, "Complete");
  if (job->status == "failed") return ProgressHub::send_final(conn, -1, job->error.value_or("Failed"));
  s.hub().subscribe(id, conn, job->progress, job->progress_message.value_or(job->status == "queued" ? "Queued" : ""));
}

}  // namespace

void register_jobs(Router& r, Services& s) {
  auto& jobs = s.get<JobsService>();
  r.add("GET", "/api/jobs", [&s](Request&, Response& res) {
    res.send_text(s.get<JobsRepo>().list_json(), "application/json");
  });
  r.add("POST", "/api/jobs", [&s](Request& req, Response& res) { finish_upload(s, req, res); },
        {.stream = [&s](SoupServerMessage* msg) { begin_upload(s, msg); }});
  r.add("GET", "/api/jobs/{jobId}", [&jobs](Request& req, Response& res) {
    res.send_json(job_to_json(jobs.get(req.param("jobId"))));
  });
  r.add("DELETE", "/api/jobs/{jobId}", [&jobs](Request& req, Response& res) {
    jobs.remove(req.param("jobId"));
    res.send_json({{"id", req.param("jobId")}, {"deleted", true}});
  });
  r.add("GET", "/api/jobs/{jobId}/result", [&jobs](Request& req, Response& res) {
    res.send_json(jobs.result(req.param("jobId")));
  });
  r.add("GET", "/api/jobs/{jobId}/download/{name}", [&jobs](Request& req, Response& res) {
    const std::string& name = req.param("name");
    send_download(res, jobs.output_path(req.param("jobId"), name), name);
  });
  r.add("GET", "/api/jobs/{jobId}/progress", [&jobs](Request& req, Response&) { jobs.get(req.param("jobId")); },
        {.accept = [&s](const Request& req, SoupWebsocketConnection* conn) { accept_progress(s, req.param("jobId"), conn); }});
}

}  // namespace qv
