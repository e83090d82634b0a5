// Test support: a blocking HTTP client over a plain socket (so tests can send any bytes),
// a WebSocket client, the server in-process with a scripted pipeline, and the real binary.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hh"
#include "pipeline/pipeline.hh"

namespace qvt {

using json = nlohmann::ordered_json;

struct Response {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  json js() const { return json::parse(body, nullptr, false); }
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
  }
  bool has_header(const std::string& name) const { return headers.count(name) > 0; }
};

// A TCP connection to 127.0.0.1:port (reads time out after 60 s); throws when refused.
int connect_loopback(int port);
// Sends bytes as they are and reads the answer until the server closes. half_close: end the
// sending side at once (a client that gives up midway).
Response raw_request(int port, const std::string& bytes, bool half_close = false);
Response request(int port, const std::string& method, const std::string& path,
                 const std::map<std::string, std::string>& headers = {}, const std::string& body = "");

// A JSON body (none when null) sent with its content type.
Response json_request(int port, const std::string& method, const std::string& path, const json& body = nullptr);
// The same, expecting 200 (a test failure naming the call otherwise); the answer's JSON.
json json_ok(int port, const std::string& method, const std::string& path, const json& body = nullptr);

struct FormPart {
  std::string name;
  std::string value;
  std::optional<std::string> filename;
};
std::string multipart_body(const std::vector<FormPart>& parts, const std::string& boundary);
Response post_form(int port, const std::vector<FormPart>& parts);

// Opens a WebSocket and collects its text messages until the server closes it (or timeout).
struct WsResult {
  bool connected = false;
  int handshake_status = 0;
  std::vector<json> messages;
  bool closed_by_server = false;
};
// stop_after: the client closes by itself once it has that many messages (0: never).
WsResult ws_collect(int port, const std::string& path, std::chrono::seconds timeout = std::chrono::seconds(30),
                    const std::string& origin = "", size_t stop_after = 0);

// Polls until pred() holds; false on timeout.
bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(30));

std::string make_temp_dir();
void remove_dir(const std::string& path);

// A pipeline whose behaviour the input file chooses:
//   starts with "FAIL"  -> fails with "decoding failed: not audio"
//   starts with "GATE"  -> reports progress and then waits for release() (or cancel)
//   "VOICE:<a>,<b>"     -> the single speaker's embedding is the given pair
//   starts with "BIG"   -> every output file is big_output()
//   starts with "FLOOD" -> waits like GATE, then reports progress with a new stage each time
//                          until cancelled
class FakePipeline : public qv::Pipeline {
 public:
  static std::string big_output();  // 16 MiB, more than socket buffers hold
  std::vector<qv::ModelEntry> models() const override;
  std::string default_model() const override { return "en-us"; }
  void download_model(const std::string& name) override;
  qv::TranscriptResult run(const std::string& input, const std::string& out_dir, const qv::JobSpec& spec,
                           const qv::ProgressFn& progress, const std::atomic<bool>& cancel) override;

  void release() {
    std::lock_guard l(mu_);
    released_ = true;
    cv_.notify_all();
  }
  std::atomic<int> gated{0};  // runs waiting at the gate
  std::atomic<int> runs{0};

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
};

// The server on its own thread and main loop, on an ephemeral loopback port.
class InProcessServer {
 public:
  explicit InProcessServer(qv::ServerOptions opts = {}, std::string data_dir = "");
  ~InProcessServer();
  int port() const { return port_; }
  FakePipeline& pipeline() { return *pipeline_; }
  const std::string& data_dir() const { return data_dir_; }
  qv::App& app() { return *app_; }

 private:
  std::string data_dir_;
  bool own_dir_ = false;
  FakePipeline* pipeline_ = nullptr;
  std::unique_ptr<qv::App> app_;
  GMainContext* ctx_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  int port_ = 0;
};

// The real quorvane-server binary as a child process.
class ServerProcess {
 public:
  explicit ServerProcess(const std::string& data_dir, const std::vector<std::string>& extra = {});
  ~ServerProcess();
  int port() const { return port_; }
  void kill_hard();  // SIGKILL, no clean-up by the server
  void stop();       // SIGTERM and wait
  std::string output() const { return out_; }
  // Reads what the server writes until its output holds text; false when the time is up first
  // or the server has ended.
  bool wait_for_output(const std::string& text, std::chrono::milliseconds timeout);

 private:
  void end(int signal);
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int port_ = 0;
  std::string out_;
};

std::string server_binary();

}  // namespace qvt
