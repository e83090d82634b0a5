#include "http/server.hh"

#include <filesystem>
#include <set>
#include <stdexcept>

#include "http/cors.hh"
#include "http/system_info.hh"
#include "http/util.hh"

namespace qv {

namespace fs = std::filesystem;

Server::Server(ServerOptions opts, std::unique_ptr<Pipeline> pipeline)
    : opts_(std::move(opts)), pipeline_(std::move(pipeline)) {}

Server::~Server() { stop(); }

void Server::run_background(std::function<void()> f) { background_.emplace_back(std::move(f)); }

void Server::stop() {
  for (auto& t : background_)
    if (t.joinable()) t.join();
  background_.clear();
  if (runner_) runner_->stop();
  if (soup_) {
    soup_server_disconnect(soup_);
    g_object_unref(soup_);
    soup_ = nullptr;
  }
}

std::string Server::url() const {
  std::string host = opts_.host;
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  return "http://" + host + ":" + std::to_string(port_);
}

void Server::start() {
  ctx_ = g_main_context_ref_thread_default();
  g_main_context_unref(ctx_);  // the context outlives the server; no reference kept

  std::error_code ec;
  fs::create_directories(opts_.data_dir, ec);
  if (ec) throw std::runtime_error("cannot create data directory " + opts_.data_dir + ": " + ec.message());
  fs::create_directories(jobs_dir(), ec);
  fs::remove_all(tmp_dir(), ec);  // half-received uploads of an earlier run
  fs::create_directories(tmp_dir(), ec);
  fs::create_directories(opts_.data_dir + "/models", ec);
  if (ec) throw std::runtime_error("cannot prepare data directory " + opts_.data_dir + ": " + ec.message());

  db_ = std::make_unique<Database>(opts_.data_dir + "/quorvane.db");
  jobs_ = std::make_unique<JobsRepo>(*db_);
  profiles_ = std::make_unique<ProfilesRepo>(*db_);
  hub_ = std::make_unique<ProgressHub>(ctx_);
  runner_ = std::make_unique<JobRunner>(*jobs_, *pipeline_, *hub_, jobs_dir(), opts_.workers,
                                        [this](const std::string& id, const TranscriptResult& r) { after_job(id, r); });
  recover();

  soup_ = soup_server_new("server-header", "quorvane-server/1.0 ", nullptr);
  // libsoup refuses some request lines itself (an encoded slash or NUL in the path) with a
  // bare 400; give those the same JSON error shape as every other refusal.
  g_signal_connect(soup_, "request-started", G_CALLBACK(on_request_started), this);
  soup_server_add_early_handler(soup_, nullptr, on_early, this, nullptr);
  soup_server_add_handler(soup_, nullptr, on_request, this, nullptr);
  soup_server_add_websocket_handler(soup_, nullptr, nullptr, nullptr, on_websocket, this, nullptr);

  std::string host = opts_.host;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  GInetAddress* addr = host == "localhost" ? g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4)
                                           : g_inet_address_new_from_string(host.c_str());
  if (!addr) throw std::runtime_error("cannot listen on " + opts_.host + ": not an IP address");
  GSocketAddress* sa = g_inet_socket_address_new(addr, static_cast<guint16>(opts_.port));
  g_object_unref(addr);
  GError* err = nullptr;
  gboolean ok = soup_server_listen(soup_, sa, static_cast<SoupServerListenOptions>(0), &err);
  g_object_unref(sa);
  if (!ok) {
    std::string why = err ? err->message : "unknown error";
    g_clear_error(&err);
    throw std::runtime_error("cannot listen on " + opts_.host + ":" + std::to_string(opts_.port) + ": " + why);
  }
  GSList* uris = soup_server_get_uris(soup_);
  if (uris) port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));

  runner_->start();
  for (const auto& id : jobs_->queued_ids()) runner_->enqueue(id);
}

void Server::recover() {
  // A job that was processing when the server went away cannot be resumed mid-way.
  for (const auto& id : jobs_->fail_interrupted("Server restarted while the job was processing")) {
    std::error_code ec;
    fs::remove_all(runner_->job_dir(id) + "/out", ec);
  }
  // Folders without a row are leftovers of a delete or an upload cut short by a crash.
  auto ids = jobs_->all_ids();
  std::set<std::string> known(ids.begin(), ids.end());
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(jobs_dir(), ec)) {
    if (!known.count(entry.path().filename().string())) fs::remove_all(entry.path(), ec);
  }
}

JobRow Server::create_job(const std::string& tmp_path, const std::string& original_filename, int64_t size,
                          const std::string& model, const std::optional<std::string>& language,
                          std::optional<int64_t> num_speakers, bool diarize, const std::vector<std::string>& formats,
                          const std::optional<std::string>& name_template) {
  JobRow j;
  char* uuid = g_uuid_string_random();
  j.id = uuid;
  g_free(uuid);
  j.status = "queued";
  j.original_filename = original_filename;
  j.file_size = size;
  std::string ext = fs::path(original_filename).extension().string();
  bool ext_ok = ext.size() <= 10;
  for (char c : ext)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.')) ext_ok = false;
  j.input_name = "input" + (ext_ok ? ext : std::string());
  j.requested_model = model;
  // The job names the model that will really run: an unknown or absent one means the default.
  j.model = pipeline_->default_model();
  for (const auto& m : pipeline_->models())
    if (m.name == model && m.downloaded) j.model = model;
  j.language = language;
  j.num_speakers = num_speakers;
  j.diarize = diarize;
  j.output_formats = formats;
  j.output_name_template = name_template;
  j.created_at = j.updated_at = now_iso8601();
  j.progress = 0;
  j.progress_message = "Queued";

  std::string dir = jobs_dir() + "/" + j.id;
  fs::create_directories(dir);
  fs::rename(tmp_path, dir + "/" + j.input_name);
  try {
    jobs_->insert(j);
  } catch (...) {
    std::error_code ec;
    fs::remove_all(dir, ec);
    throw;
  }
  runner_->enqueue(j.id);
  return j;
}

namespace {

std::string header(SoupServerMessage* msg, const char* name) {
  const char* v = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), name);
  return v ? v : "";
}

bool is_websocket_upgrade(SoupServerMessage* msg) {
  auto* h = soup_server_message_get_request_headers(msg);
  return soup_message_headers_header_contains(h, "Upgrade", "websocket") ||
         soup_message_headers_header_contains(h, "Upgrade", "WebSocket");
}

}  // namespace

void respond_method_not_allowed(SoupServerMessage* msg, const char* allow) {
  soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Allow", allow);
  respond_error(msg, 405, "Method Not Allowed");
}

void Server::on_request_started(SoupServer*, SoupServerMessage* msg, gpointer) {
  // libsoup refuses some requests itself with a bare 400 before any handler runs. A malformed
  // request line or escape gets this body; the early handler clears it for every request that
  // gets further.
  set_body(msg, "application/json", "{\"detail\":\"Bad request\"}");
  // A path with an encoded slash or NUL names nothing here: 404 in the usual JSON shape.
  g_signal_connect(msg, "got-headers", G_CALLBACK(+[](SoupServerMessage* m, gpointer) {
                     if (soup_server_message_get_status(m) != SOUP_STATUS_BAD_REQUEST) return;
                     GUri* uri = soup_server_message_get_uri(m);
                     const char* path = uri ? g_uri_get_path(uri) : nullptr;
                     soup_message_headers_replace(soup_server_message_get_response_headers(m), "Connection", "close");
                     if (path && g_str_has_prefix(path, "/api/")) respond_error(m, 404, "Not Found");
                     else respond_error(m, 400, "Bad request");
                   }),
                   nullptr);
}

void set_early_error(SoupServerMessage* msg, int status, const std::string& detail) {
  // The answer waits for the normal handler: libsoup does not skip an unread body when a
  // status is set this early, so the body is drained (without keeping it) first.
  soup_message_body_set_accumulate(soup_server_message_get_request_body(msg), FALSE);
  g_object_set_data_full(G_OBJECT(msg), "qv-early-error",
                         new std::pair<int, std::string>(status, detail),
                         [](gpointer p) { delete static_cast<std::pair<int, std::string>*>(p); });
}

void Server::on_early(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer self) {
  auto* s = static_cast<Server*>(self);
  auto* resp = soup_server_message_get_response_headers(msg);
  soup_message_body_truncate(soup_server_message_get_response_body(msg));
  soup_message_headers_remove(resp, "Content-Type");
  std::string origin = header(msg, "Origin");
  std::string method = soup_server_message_get_method(msg);
  if (!origin.empty()) {
    if (!origin_allowed(origin, s->opts_.allow_origins)) {
      // A page of another site must not be able to upload, delete or listen in, even with
      // requests the browser sends without a preflight.
      set_early_error(msg, 403, "Origin not allowed: " + origin);
      return;
    }
    soup_message_headers_replace(resp, "Access-Control-Allow-Origin", origin.c_str());
    soup_message_headers_append(resp, "Vary", "Origin");
    soup_message_headers_replace(resp, "Access-Control-Expose-Headers", "Content-Disposition");
  }
  if (method == "OPTIONS") return;
  if (method == "POST") {
    GUri* uri = soup_server_message_get_uri(msg);
    auto segs = split_path(g_uri_get_path(uri));
    if (segs && segs->size() == 2 && (*segs)[0] == "api" && (*segs)[1] == "jobs") {
      begin_upload(*s, msg);
      return;
    }
  }
  // Every other body is small JSON: collected here with a cap instead of by libsoup, which
  // would keep any amount.
  soup_message_body_set_accumulate(soup_server_message_get_request_body(msg), FALSE);
  auto* body = new std::string;
  g_object_set_data_full(G_OBJECT(msg), "qv-body", body, [](gpointer p) { delete static_cast<std::string*>(p); });
  g_signal_connect(msg, "got-chunk", G_CALLBACK(+[](SoupServerMessage* m, GBytes* chunk, gpointer data) {
                     auto* body = static_cast<std::string*>(data);
                     gsize n = 0;
                     auto* p = static_cast<const char*>(g_bytes_get_data(chunk, &n));
                     if (body->size() + n > kMaxJsonBody) {
                       if (!g_object_get_data(G_OBJECT(m), "qv-early-error"))
                         set_early_error(m, 413, "Request body too large");
                       return;
                     }
                     body->append(p, n);
                   }),
                   body);
}

std::optional<json> read_json_body(SoupServerMessage* msg, std::string& error) {
  auto* body = static_cast<std::string*>(g_object_get_data(G_OBJECT(msg), "qv-body"));
  if (!body || body->empty()) {
    error = "Expected a JSON body";
    return std::nullopt;
  }
  json j = json::parse(*body, nullptr, false);
  if (j.is_discarded()) {
    error = "Malformed JSON body";
    return std::nullopt;
  }
  return j;
}

void Server::on_request(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer self) {
  auto* s = static_cast<Server*>(self);
  try {
    s->route(msg);
  } catch (const std::exception& e) {
    respond_error(msg, 500, std::string("Internal error: ") + e.what());
  }
}

void Server::route(SoupServerMessage* msg) {
  std::string method = soup_server_message_get_method(msg);
  if (auto* early = static_cast<std::pair<int, std::string>*>(g_object_get_data(G_OBJECT(msg), "qv-early-error"))) {
    respond_error(msg, early->first, early->second);
    return;
  }
  if (method == "OPTIONS") {
    auto* resp = soup_server_message_get_response_headers(msg);
    if (!header(msg, "Origin").empty()) {
      soup_message_headers_replace(resp, "Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS");
      std::string asked = header(msg, "Access-Control-Request-Headers");
      soup_message_headers_replace(resp, "Access-Control-Allow-Headers", asked.empty() ? "Content-Type" : asked.c_str());
      soup_message_headers_replace(resp, "Access-Control-Max-Age", "600");
    }
    soup_message_headers_replace(resp, "Allow", "GET, POST, PUT, DELETE, OPTIONS");
    soup_server_message_set_status(msg, 204, nullptr);
    return;
  }
  GUri* uri = soup_server_message_get_uri(msg);
  auto segs = split_path(g_uri_get_path(uri));
  if (!segs || segs->empty() || (*segs)[0] != "api") {
    respond_error(msg, 404, "Not Found");
    return;
  }
  const auto& p = *segs;
  if (p.size() == 2 && p[1] == "health") {
    if (method != "GET" && method != "HEAD") return respond_method_not_allowed(msg, "GET");
    respond_json(msg, 200, server_info());
    return;
  }
  if (p.size() == 4 && p[1] == "jobs" && p[3] == "progress") {
    if (!is_websocket_upgrade(msg)) {
      respond_error(msg, 426, "This is a WebSocket endpoint");
      return;
    }
    check_progress_handshake(*this, msg, p);
    return;
  }
  if (route_jobs(*this, msg, method, p)) return;
  if (route_models(*this, msg, method, p)) return;
  if (route_speakers(*this, msg, method, p)) return;
  respond_error(msg, 404, "Not Found");
}

void Server::on_websocket(SoupServer*, SoupServerMessage* msg, const char*, SoupWebsocketConnection* conn,
                          gpointer self) {
  auto* s = static_cast<Server*>(self);
  auto segs = split_path(g_uri_get_path(soup_server_message_get_uri(msg)));
  if (!segs || segs->size() != 4) {
    soup_websocket_connection_close(conn, SOUP_WEBSOCKET_CLOSE_POLICY_VIOLATION, "unknown channel");
    return;
  }
  accept_progress_socket(*s, (*segs)[2], conn);
}

}  // namespace qv

#include "jobs/voice_match.hh"

namespace qv {

void Server::after_job(const std::string& job_id, const TranscriptResult& result) {
  std::vector<JobVoice> voices;
  for (const auto& v : result.voices) voices.push_back(JobVoice{v.label, v.embedding, v.utterances});
  profiles_->store_voices(job_id, voices);
  profiles_->set_matches(job_id, match_voices(voices, profiles_->all()));
}

}  // namespace qv
