// The HTTP/WebSocket front of the server and everything it owns.
#pragma once

#include <libsoup/soup.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "db/database.hh"
#include "db/jobs_repo.hh"
#include "db/profiles_repo.hh"
#include "jobs/job_runner.hh"
#include "pipeline/pipeline.hh"
#include "ws/progress_hub.hh"

namespace qv {

struct ServerOptions {
  std::string host = "127.0.0.1";
  int port = 8765;
  std::string data_dir;
  std::vector<std::string> allow_origins;
  bool demo = false;
  uint64_t max_upload_bytes = 5ull << 30;
  int workers = 2;
};

class Server {
 public:
  // The pipeline is built by the caller (tests pass their own).
  Server(ServerOptions opts, std::unique_ptr<Pipeline> pipeline);
  ~Server();

  // Opens the data directory, recovers interrupted jobs, binds and starts the workers, all on
  // the calling thread's default main context. Throws std::runtime_error with a reason.
  void start();
  void stop();
  int port() const { return port_; }
  std::string url() const;

  // For the route files.
  const ServerOptions& opts() const { return opts_; }
  Database& db() { return *db_; }
  JobsRepo& jobs() { return *jobs_; }
  ProfilesRepo& profiles() { return *profiles_; }
  ProgressHub& hub() { return *hub_; }
  JobRunner& runner() { return *runner_; }
  Pipeline& pipeline() { return *pipeline_; }
  std::string jobs_dir() const { return opts_.data_dir + "/jobs"; }
  std::string tmp_dir() const { return opts_.data_dir + "/tmp"; }
  GMainContext* context() const { return ctx_; }

  // Creates a job from a file already inside tmp_dir() (moved into the job's folder).
  JobRow create_job(const std::string& tmp_path, const std::string& original_filename, int64_t size,
                    const std::string& model, const std::optional<std::string>& language,
                    std::optional<int64_t> num_speakers, bool diarize, const std::vector<std::string>& formats,
                    const std::optional<std::string>& name_template);

  // Runs f on a thread of its own; stop() waits for it.
  void run_background(std::function<void()> f);

  // Speaker matching of one finished job against the stored profiles (worker thread safe).
  void after_job(const std::string& job_id, const TranscriptResult& result);

 private:
  static void on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self);
  static void on_request_started(SoupServer*, SoupServerMessage* msg, gpointer self);
  static void on_early(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self);
  static void on_websocket(SoupServer*, SoupServerMessage* msg, const char* path, SoupWebsocketConnection* conn,
                           gpointer self);
  void route(SoupServerMessage* msg);
  void recover();

  ServerOptions opts_;
  std::unique_ptr<Pipeline> pipeline_;
  std::unique_ptr<Database> db_;
  std::unique_ptr<JobsRepo> jobs_;
  std::unique_ptr<ProfilesRepo> profiles_;
  std::unique_ptr<ProgressHub> hub_;
  std::unique_ptr<JobRunner> runner_;
  SoupServer* soup_ = nullptr;
  GMainContext* ctx_ = nullptr;
  int port_ = 0;
  std::vector<std::thread> background_;
};

// Route handlers (one file per domain). Each answers the message and returns true when the
// path is one of its own.
bool route_jobs(Server& s, SoupServerMessage* msg, const std::string& method, const std::vector<std::string>& segs);
bool route_models(Server& s, SoupServerMessage* msg, const std::string& method,
                  const std::vector<std::string>& segs);
bool route_speakers(Server& s, SoupServerMessage* msg, const std::string& method,
                    const std::vector<std::string>& segs);
// Called from the early handler for POST /api/jobs: sets up streaming of the body to disk.
void begin_upload(Server& s, SoupServerMessage* msg);
// The handler of POST /api/jobs once the body is in: checks the fields and creates the job.
void finish_upload(Server& s, SoupServerMessage* msg);
// Checks a WebSocket handshake for /api/jobs/{id}/progress before libsoup accepts it.
bool check_progress_handshake(Server& s, SoupServerMessage* msg, const std::vector<std::string>& segs);
void accept_progress_socket(Server& s, const std::string& job_id, SoupWebsocketConnection* conn);

void respond_method_not_allowed(SoupServerMessage* msg, const char* allow);
constexpr size_t kMaxJsonBody = 1 << 20;
// The request's JSON body; nullopt with a reason when it is missing or does not parse.
std::optional<json> read_json_body(SoupServerMessage* msg, std::string& error);

// Records a refusal found from the headers alone; the normal handler answers it.
void set_early_error(SoupServerMessage* msg, int status, const std::string& detail);

}  // namespace qv
