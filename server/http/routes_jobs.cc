// /api/jobs: list, get, delete, result, downloads, progress channel.
#include <cstring>
#include <filesystem>
#include <map>

#include "http/server.hh"
#include "http/util.hh"

namespace qv {
namespace fs = std::filesystem;

namespace {

// An empty result means the 404 is already answered, so callers return without answering again.
std::optional<JobRow> find_job(Server& s, SoupServerMessage* msg, const std::string& id) {
  auto job = s.jobs().get(id);
  if (!job) respond_error(msg, 404, "Job not found");
  return job;
}

void delete_job(Server& s, SoupServerMessage* msg, const std::string& id) {
  if (!find_job(s, msg, id)) return;
  // Only when the runner returns false are the directory removed and the watchers told from here.
  // The client gets the same 200 either way. The -1 is the value accept_progress_socket() also
  // sends for a failed job.
  if (!s.runner().remove(id)) {
    remove_tree(s.runner().job_dir(id));
    s.hub().post(id, -1, "Job deleted", true);
  }
  respond_json(msg, 200, json{{"id", id}, {"deleted", true}});
}

json load_result(Server& s, const std::string& id, const std::string& text) {
  json r = json::parse(text);
  // Filled in at each request over whatever the stored text holds, so matches set after the job
  // finished show up without rewriting its result.
  r["speaker_matches"] = s.profiles().matches_json(id);
  return r;
}

const char* content_type_for(const std::string& name) {
  // Only the last extension counts and case matters: "talk.en.srt" is a subtitle file, "talk.SRT"
  // falls through to octet-stream.
  auto ext = fs::path(name).extension().string();
  if (ext == ".json") return "application/json";
  if (ext == ".txt") return "text/plain; charset=utf-8";
  if (ext == ".srt") return "application/x-subrip; charset=utf-8";
  if (ext == ".vtt") return "text/vtt; charset=utf-8";
  if (ext == ".docx") return "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
  return "application/octet-stream";
}

void download(Server& s, SoupServerMessage* msg, const std::string& id, const std::string& name) {
  auto job = find_job(s, msg, id);
  if (!job) return;
  auto text = s.jobs().result(id);
  if (!text) return respond_error(msg, 404, "File not found");
  // Parsed without exceptions. Text that is not JSON gives a discarded value, which is no object,
  // so known stays false and the answer is 404.
  json r = json::parse(*text, nullptr, false);
  bool known = false;
  // On a non-const object, [] adds a null for a missing key, so a result without output_files
  // fails the second test instead of throwing.
  if (r.is_object() && r["output_files"].is_object())
    for (const auto& [fmt, file] : r["output_files"].items())
      if (file.is_string() && file.get<std::string>() == name) known = true;
  // Only the job's own output names are served; they never hold a separator.
  if (!known || name.find('/') != std::string::npos || name == "." || name == "..")
    return respond_error(msg, 404, "File not found");
  std::string path = s.runner().job_dir(id) + "/out/" + name;
  GError* err = nullptr;
  GMappedFile* mf = g_mapped_file_new(path.c_str(), FALSE, &err);
  // Covers a file that is listed in the result but can't be opened, for instance because it is
  // gone from the disk.
  if (!mf) {
    g_clear_error(&err);
    return respond_error(msg, 404, "File not found");
  }
  // The bytes hold their own reference to the mapping, so mf can be dropped at once. The file
  // stays mapped until libsoup is done with the body.
  GBytes* bytes = g_mapped_file_get_bytes(mf);
  g_mapped_file_unref(mf);
  auto* h = soup_server_message_get_response_headers(msg);
  soup_message_headers_set_content_type(h, content_type_for(name), nullptr);
  // ASCII fallback name plus the exact UTF-8 name for clients that read filename*.
  std::string ascii;
  // Works byte by byte: the é of "café.txt" is two bytes in UTF-8 and gives "caf__.txt". Quotes
  // and backslashes are replaced because they would end or escape the quoted string.
  for (unsigned char c : name) ascii.push_back(c >= 0x20 && c < 0x7f && c != '"' && c != '\\' ? static_cast<char>(c) : '_');
  // Percent-encodes the non-ASCII bytes as well, so the same name becomes caf%C3%A9.txt.
  char* enc = g_uri_escape_string(name.c_str(), nullptr, FALSE);
  std::string disp = "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + enc;
  g_free(enc);
  soup_message_headers_replace(h, "Content-Disposition", disp.c_str());
  soup_server_message_set_status(msg, 200, nullptr);
  soup_message_body_truncate(soup_server_message_get_response_body(msg));
  soup_message_body_append_bytes(soup_server_message_get_response_body(msg), bytes);
  g_bytes_unref(bytes);
}


}  // namespace

// False means the path belongs to someone else and nothing was answered; true means the request
// was dealt with, errors included. p[0] is not looked at here.
bool route_jobs(Server& s, SoupServerMessage* msg, const std::string& method, const std::vector<std::string>& p) {
  if (p.size() < 2 || p[1] != "jobs") return false;
  if (p.size() == 2) {
    if (method == "GET") {
      std::string body = s.jobs().list_json();
      soup_server_message_set_status(msg, 200, nullptr);
      set_body(msg, "application/json", body);
    } else if (method == "POST") {
      finish_upload(s, msg);
    } else {
      respond_method_not_allowed(msg, "GET, POST");
    }
    return true;
  }
  const std::string& id = p[2];
  if (p.size() == 3) {
    if (method == "GET") {
      if (auto job = find_job(s, msg, id)) respond_json(msg, 200, job_to_json(*job));
    } else if (method == "DELETE") {
      delete_job(s, msg, id);
    } else {
      respond_method_not_allowed(msg, "GET, DELETE");
    }
    return true;
  }
  if (p.size() == 4 && p[3] == "result") {
    if (method != "GET") {
      respond_method_not_allowed(msg, "GET");
      return true;
    }
    auto job = find_job(s, msg, id);
    if (!job) return true;
    auto text = s.jobs().result(id);
    if (!text) {
      // A failed job will not get a result, hence 409 with its error. Other states give a 404 that
      // names the status, so a client can tell that it may ask again.
      respond_error(msg, job->status == "failed" ? 409 : 404,
                    job->status == "failed" ? "Job failed: " + job->error.value_or("unknown error")
                                            : "Job is not complete yet (status: " + job->status + ")");
      return true;
    }
    respond_json(msg, 200, load_result(s, id, *text));
    return true;
  }
  if (p.size() == 5 && p[3] == "download") {
    // The only branch here that takes HEAD; it runs through download() like a GET.
    if (method != "GET" && method != "HEAD") {
      respond_method_not_allowed(msg, "GET");
      return true;
    }
    download(s, msg, id, p[4]);
    return true;
  }
  respond_error(msg, 404, "Not Found");
  return true;
}

// Reads p[2] unchecked, so the caller must have made sure the path has an id. False means the
// refusal is already answered.
bool check_progress_handshake(Server& s, SoupServerMessage* msg, const std::vector<std::string>& p) {
  if (!s.jobs().get(p[2])) {
    respond_error(msg, 404, "Job not found");
    return false;
  }
  return true;  // libsoup completes the handshake
}

void accept_progress_socket(Server& s, const std::string& id, SoupWebsocketConnection* conn) {
  // Looked up again, since the job may have been deleted or finished between the handshake and the
  // open connection.
  auto job = s.jobs().get(id);
  if (!job) {
    ProgressHub::send_final(conn, -1, "Job not found");
    return;
  }
  if (job->status == "complete") {
    ProgressHub::send_final(conn, 1, "Complete");
    return;
  }
  if (job->status == "failed") {
    ProgressHub::send_final(conn, -1, job->error.value_or("Failed"));
    return;
  }
  // Only jobs still queued or under way get this far. The current progress goes along as the
  // starting point, with "Queued" standing in when a queued job has no message yet.
  s.hub().subscribe(id, conn, job->progress, job->progress_message.value_or(job->status == "queued" ? "Queued" : ""));
}

}  // namespace qv
