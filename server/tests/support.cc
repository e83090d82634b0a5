/*
 * Gives tests two ways to run the server and the clients to talk to it. Plain HTTP helpers build a
 * request as text and pass it to one raw socket function, which parses the answer; the WebSocket
 * client drives libsoup on a private main context. The in-process server runs the app on its own
 * thread with a fake pipeline steered by the input file's first bytes, while the process wrapper
 * starts the real binary and learns its port from stdout. Both report a port only once the server
 * has started.
 */
#include "support.hh"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace qvt {

// The caller owns the returned descriptor and has to close it.
int connect_loopback(int port) {
  // Close-on-exec keeps the socket from leaking into a server binary started by the same test.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Bounds every read: if the server neither answers nor closes, recv fails after 60 seconds and
  // the test goes on instead of hanging.
  timeval tv{60, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    throw std::runtime_error(std::string("connect failed: ") + std::strerror(errno));
  }
  return fd;
}

// The answer's end is the server closing the connection, so requests on a kept-alive connection
// would wait for the read timeout. An answer without a complete header block comes back as a
// default Response with status 0.
Response raw_request(int port, const std::string& bytes, bool half_close) {
  int fd = connect_loopback(port);
  size_t off = 0;
  while (off < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // would kill the test program.
    ssize_t n = send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may answer and close before taking everything
    off += static_cast<size_t>(n);
  }
  if (half_close) shutdown(fd, SHUT_WR);
  std::string in;
  char buf[65536];
  for (;;) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    // A close, an error and the read timeout all end the loop, and whatever has arrived by then is
    // still parsed.
    if (n <= 0) break;
    in.append(buf, static_cast<size_t>(n));
  }
  close(fd);

  Response r;
  size_t head_end = in.find("\r\n\r\n");
  if (head_end == std::string::npos) return r;
  std::string head = in.substr(0, head_end);
  std::string body = in.substr(head_end + 4);
  size_t eol = head.find("\r\n");
  std::string status_line = head.substr(0, eol);
  // In "HTTP/1.1 200 OK" the code occupies positions 9 to 11, hence the minimum length of 12.
  if (status_line.size() >= 12) r.status = std::stoi(status_line.substr(9, 3));
  size_t pos = eol == std::string::npos ? head.size() : eol + 2;
  while (pos < head.size()) {
    size_t e = head.find("\r\n", pos);
    std::string line = head.substr(pos, e == std::string::npos ? std::string::npos : e - pos);
    pos = e == std::string::npos ? head.size() : e + 2;
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string k = line.substr(0, colon);
    // Names are lowered so lookups needn't care about the server's spelling. The cast to unsigned
    // char matters because tolower is undefined for negative values.
    for (auto& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string v = line.substr(colon + 1);
    v.erase(0, v.find_first_not_of(' '));
    // Repeated headers are joined with a comma, so a second one doesn't hide the first.
    if (r.headers.count(k))
      r.headers[k] += ", " + v;
    else
      r.headers[k] = v;
  }
  // Undoes chunked framing. For "5\r\nhello\r\n0\r\n\r\n" the size line ends at e = 1, n is 5, the
  // data starts at 3, and p moves to 1 + 2 + 5 + 2 = 10, where the closing "0" is. If the stream
  // was cut off, the chunks received so far are kept.
  if (r.header("transfer-encoding") == "chunked") {
    std::string out;
    size_t p = 0;
    for (;;) {
      size_t e = body.find("\r\n", p);
      if (e == std::string::npos) break;
      size_t n = std::stoul(body.substr(p, e - p), nullptr, 16);
      if (n == 0) break;
      out += body.substr(e + 2, n);
      p = e + 2 + n + 2;
    }
    body = out;
  } else if (r.has_header("content-length")) {
    // Cuts anything beyond the announced length. A body that came up short stays short, so a test
    // can still notice it.
    body = body.substr(0, std::stoul(r.header("content-length")));
  }
  r.body = body;
  return r;
}

// "Connection: close" is essential here, since raw_request reads until the server closes.
Response request(int port, const std::string& method, const std::string& path,
                 const std::map<std::string, std::string>& headers, const std::string& body) {
  std::string req =
      method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n";
  for (const auto& [k, v] : headers) req += k + ": " + v + "\r\n";
  // POST and PUT announce a length of 0 even without a body; other methods leave the header out
  // when there is nothing to send.
  if (!body.empty() || method == "POST" || method == "PUT")
    req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  req += "\r\n" + body;
  return raw_request(port, req);
}

// Null means no body and no content type, whereas an empty object is sent as "{}".
Response json_request(int port, const std::string& method, const std::string& path, const json& body) {
  if (body.is_null()) return request(port, method, path);
  return request(port, method, path, {{"Content-Type", "application/json"}}, body.dump());
}

json json_ok(int port, const std::string& method, const std::string& path, const json& body) {
  auto r = json_request(port, method, path, body);
  // EXPECT is used because ASSERT can't return from a function that has a result. The caller
  // therefore gets the JSON even after a wrong status.
  EXPECT_EQ(r.status, 200) << method << " " << path << ": " << r.body;
  return r.js();
}

// Names and values are inserted unescaped, so they must not contain the boundary, and names must
// not contain quotes.
std::string multipart_body(const std::vector<FormPart>& parts, const std::string& boundary) {
  std::string b;
  for (const auto& p : parts) {
    b += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + p.name + "\"";
    // A part with a filename is sent as a file; one without is an ordinary form field.
    if (p.filename) b += "; filename=\"" + *p.filename + "\"\r\nContent-Type: application/octet-stream";
    b += "\r\n\r\n" + p.value + "\r\n";
  }
  b += "--" + boundary + "--\r\n";
  return b;
}

Response post_form(int port, const std::vector<FormPart>& parts) {
  std::string boundary = "----qvtestboundary7MA4YWxkTrZu0gW";
  return request(port, "POST", "/api/jobs", {{"Content-Type", "multipart/form-data; boundary=" + boundary}},
                 multipart_body(parts, boundary));
}

// Blocks the caller while it drives all WebSocket callbacks itself on a context of its own. They
// run on this thread, inside the iteration calls below, so the shared state needs no lock.
WsResult ws_collect(int port, const std::string& path, std::chrono::seconds timeout, const std::string& origin,
                    size_t stop_after) {
  WsResult out;
  GMainContext* ctx = g_main_context_new();
  // Has to come before the session is created and the connect starts, because asynchronous results
  // are delivered to the context that is thread-default at that time.
  g_main_context_push_thread_default(ctx);
  SoupSession* session = soup_session_new();
  std::string url = "ws://127.0.0.1:" + std::to_string(port) + path;
  SoupMessage* msg = soup_message_new("GET", url.c_str());
  // Lives on this stack frame and is handed to the callbacks by address, so no callback may run
  // after the function returns.
  struct State {
    WsResult* out;
    SoupWebsocketConnection* conn = nullptr;
    bool done = false;
  } st{&out};
  soup_session_websocket_connect_async(
      session, msg, origin.empty() ? nullptr : origin.c_str(), nullptr, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* src, GAsyncResult* res, gpointer data) {
        auto* st = static_cast<State*>(data);
        GError* err = nullptr;
        st->conn = soup_session_websocket_connect_finish(SOUP_SESSION(src), res, &err);
        // A refused handshake leaves no connection; done ends the wait early and handshake_status
        // tells the test why.
        if (!st->conn) {
          g_clear_error(&err);
          st->done = true;
          return;
        }
        st->out->connected = true;
        g_signal_connect(st->conn, "message",
                         G_CALLBACK(+[](SoupWebsocketConnection*, gint type, GBytes* bytes, gpointer d) {
                           auto* st = static_cast<State*>(d);
                           if (type != SOUP_WEBSOCKET_DATA_TEXT) return;
                           gsize n = 0;
                           auto* p = static_cast<const char*>(g_bytes_get_data(bytes, &n));
                           // The bytes are copied with their length. Text that isn't valid JSON is
                           // stored as a discarded value rather than thrown, and it still counts
                           // towards stop_after.
                           st->out->messages.push_back(json::parse(std::string(p, n), nullptr, false));
                         }),
                         st);
        g_signal_connect(st->conn, "closed", G_CALLBACK(+[](SoupWebsocketConnection* c, gpointer d) {
                           auto* st = static_cast<State*>(d);
                           st->out->closed_by_server =
                               soup_websocket_connection_get_close_code(c) != 0 ||
                               soup_websocket_connection_get_state(c) == SOUP_WEBSOCKET_STATE_CLOSED;
                           st->done = true;
                         }),
                         st);
      },
      &st);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // Ends on close or failure, at the deadline, or once stop_after messages are in. Iterating
  // without blocking, with a 1 ms pause when idle, keeps the deadline effective even if no event
  // arrives.
  while (!st.done && std::chrono::steady_clock::now() < deadline && !(stop_after && out.messages.size() >= stop_after))
    if (!g_main_context_iteration(ctx, FALSE)) g_usleep(1000);
  out.handshake_status = soup_message_get_status(msg);
  if (st.conn) {
    if (soup_websocket_connection_get_state(st.conn) == SOUP_WEBSOCKET_STATE_OPEN)
      soup_websocket_connection_close(st.conn, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
    g_object_unref(st.conn);
  }
  g_object_unref(msg);
  g_object_unref(session);
  // Runs the callbacks that closing left pending while st and out still exist.
  while (g_main_context_iteration(ctx, FALSE)) {
  }
  g_main_context_pop_thread_default(ctx);
  g_main_context_unref(ctx);
  return out;
}

// The predicate is checked once more after the deadline, so it runs at least once even with a zero
// timeout.
bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return pred();
}

std::string make_temp_dir() {
  // mkdtemp replaces the XXXXXX in place, which is why a mutable string is passed and then
  // returned.
  std::string tmpl = (std::filesystem::temp_directory_path() / "qv-server-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

void remove_dir(const std::string& path) {
  std::error_code ec;
  // The error_code overload reports failure without throwing, which matters because a destructor
  // calls this.
  std::filesystem::remove_all(path, ec);
}

// ---- FakePipeline

std::string FakePipeline::big_output() {
  std::string out;
  out.reserve(16 << 20);
  // Every line is a different number, so a lost or repeated block changes the content. The last
  // number may overshoot 16 MiB, and the cut below makes the size exact.
  for (int i = 0; out.size() < (16u << 20); ++i) out += std::to_string(i) + '\n';
  return out.substr(0, 16 << 20);
}

std::vector<qv::ModelEntry> FakePipeline::models() const {
  return {{"en-us", true, 36, "fake", "en"}, {"large-v3", false, 3000, "fake", ""}};
}

// Three outcomes: "en-us" is already there and returns quietly, "large-v3" fails as if offline,
// and any other name is unknown.
void FakePipeline::download_model(const std::string& name) {
  for (const auto& m : models())
    if (m.name == name) {
      if (m.downloaded) return;
      throw qv::PipelineError("no network connection to fetch the model");
    }
  throw qv::UnknownModel("Unknown model: " + name);
}

qv::TranscriptResult FakePipeline::run(const std::string& input, const std::string& out_dir, const qv::JobSpec& spec,
                                       const qv::ProgressFn& progress, const std::atomic<bool>& cancel) {
  // Counted before anything can fail, so failed and cancelled runs are included.
  ++runs;
  std::ifstream in(input, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // rfind with position 0 tests for a prefix only. This failure comes before any progress is
  // reported.
  if (content.rfind("FAIL", 0) == 0) throw qv::PipelineError("decoding failed: not audio");
  progress(0.1, "Decoding audio");
  progress(0.4, "Transcribing");
  bool flood = content.rfind("FLOOD", 0) == 0;
  if (content.rfind("GATE", 0) == 0 || flood) {
    // Raised before waiting, so a test can poll it to learn that the run has reached the gate.
    ++gated;
    // The wait wakes every 10 ms because setting the cancel flag doesn't notify the condition
    // variable. Once released, the gate stays open for later runs too.
    std::unique_lock l(mu_);
    while (!released_ && !cancel.load()) cv_.wait_for(l, std::chrono::milliseconds(10));
    --gated;
    if (cancel.load()) throw qv::PipelineError("cancelled");
  }
  // Each step has a new stage text, so no two reports are alike. The cap of 1,000,000 ends the run
  // even if it is never cancelled, and a flood run ends in an error either way.
  for (int i = 0; flood && !cancel.load() && i < 1'000'000; ++i) progress(0.5, "Step " + std::to_string(i));
  if (flood) throw qv::PipelineError(cancel.load() ? "cancelled" : "progress was never refused");
  progress(0.8, "Identifying speakers");
  qv::TranscriptResult r;
  r.duration = 4.5;
  r.model_used = spec.requested_model.empty() ? "en-us" : spec.requested_model;
  r.language = spec.language.value_or("en");
  r.segments = {{0.0, 2.0, "SPEAKER_00", "hello world"}, {2.0, 4.5, "SPEAKER_01", "good morning"}};
  r.speakers = {"SPEAKER_00", "SPEAKER_01"};
  std::vector<float> e0 = {1, 0}, e1 = {0, 1};
  if (content.rfind("VOICE:", 0) == 0) {
    // For "VOICE:0.99,0.05" stof stops at the comma and yields 0.99, then the part after the comma
    // yields 0.05. Only SPEAKER_00 changes; SPEAKER_01 keeps (0, 1).
    float a = std::stof(content.substr(6)), b = std::stof(content.substr(content.find(',') + 1));
    e0 = {a, b};
  }
  r.voices = {{"SPEAKER_00", e0, 1}, {"SPEAKER_01", e1, 1}};
  for (const auto& fmt : spec.output_formats) {
    std::string name = "transcript_" + std::to_string(spec.seq) + "." + fmt;
    // The temporary stream closes at the end of the statement, so the file is complete before its
    // name is added to the result. With seq 3 and format "txt" the name is transcript_3.txt.
    std::ofstream(out_dir + "/" + name) << (content.rfind("BIG", 0) == 0 ? big_output() : "output " + fmt);
    r.output_files.emplace_back(fmt, name);
  }
  return r;
}

// ---- InProcessServer

InProcessServer::InProcessServer(qv::ServerOptions opts, std::string data_dir) : data_dir_(std::move(data_dir)) {
  if (data_dir_.empty()) {
    data_dir_ = make_temp_dir();
    own_dir_ = true;
  }
  // Host, port and data directory override whatever the caller set. Port 0 lets the system choose
  // a free one, so servers can run side by side.
  opts.host = "127.0.0.1";
  opts.port = 0;
  opts.data_dir = data_dir_;
  auto fake = std::make_unique<FakePipeline>();
  // Ownership moves to the app below; this plain pointer stays behind so tests can reach the gate
  // and the counters.
  pipeline_ = fake.get();
  ctx_ = g_main_context_new();
  loop_ = g_main_loop_new(ctx_, FALSE);
  std::mutex m;
  std::condition_variable cv;
  bool ready = false;
  std::string error;
  // The app is created, run and destroyed on this thread. Options are copied in, and the lambda is
  // mutable so the pipeline can be moved out of it. The handshake variables are captured by
  // reference and live only until the constructor returns.
  thread_ = std::thread([&, opts, fake = std::move(fake)]() mutable {
    g_main_context_push_thread_default(ctx_);
    try {
      app_ = std::make_unique<qv::App>(opts, std::move(fake));
      app_->start();
      port_ = app_->port();
    } catch (const std::exception& e) {
      // An exception can't leave the thread, so its text is carried over and thrown again by the
      // constructor.
      error = e.what();
    }
    // The constructor's locals are gone once it has been woken, so decide before waking it.
    const bool started = error.empty();
    {
      std::lock_guard l(m);
      ready = true;
    }
    cv.notify_all();
    if (started) g_main_loop_run(loop_);
    // Destroyed here, with its context still thread-default, and the loop after it dispatches
    // whatever the teardown left queued.
    app_.reset();
    while (g_main_context_iteration(ctx_, FALSE)) {
    }
    g_main_context_pop_thread_default(ctx_);
  });
  std::unique_lock l(m);
  cv.wait(l, [&] { return ready; });
  // After a failed start the thread skips the main loop and ends by itself. It has to be joined
  // before throwing, as destroying a joinable std::thread terminates the program.
  if (!error.empty()) {
    l.unlock();
    thread_.join();
    throw std::runtime_error(error);
  }
}

InProcessServer::~InProcessServer() {
  // The quit is queued on the server's own context. Were it called directly before the thread had
  // entered g_main_loop_run, it would be lost and the join below would never return.
  g_main_context_invoke(
      ctx_,
      +[](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_);
  // The thread uses the loop and context until it ends, so both are released only afterwards.
  thread_.join();
  g_main_loop_unref(loop_);
  g_main_context_unref(ctx_);
  if (own_dir_) remove_dir(data_dir_);
}

// ---- ServerProcess

std::string server_binary() { return QV_SERVER_BINARY; }

// Returns once the child has printed its address, so port() is valid from then on.
ServerProcess::ServerProcess(const std::string& data_dir, const std::vector<std::string>& extra) {
  int out[2];
  // Close-on-exec drops both pipe ends in the child; the copy dup2 puts on descriptor 1 doesn't
  // inherit the flag and survives as its stdout.
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> args = {server_binary(), "--listen", "127.0.0.1:0", "--data", data_dir};
  args.insert(args.end(), extra.begin(), extra.end());
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only if execv failed. _exit avoids running the test program's exit handlers in the
    // forked copy.
    _exit(127);
  }
  // With the parent's write end closed, a child that dies early gives end of file in the loop
  // below; otherwise read would block forever.
  close(out[1]);
  // The first line names the address.
  std::string line;
  char c;
  // Reading byte by byte stops right after the address line, leaving later output in the pipe for
  // wait_for_output.
  while (read(out[0], &c, 1) == 1) {
    if (c == '\n') {
      out_ += line + "\n";
      auto at = line.find("http://127.0.0.1:");
      if (at != std::string::npos) {
        port_ = std::stoi(line.substr(at + 17));
        break;
      }
      line.clear();
    } else {
      line.push_back(c);
    }
  }
  out_fd_ = out[0];  // kept open: the server goes on writing to its stdout
  if (!port_) {
    stop();
    throw std::runtime_error("server did not start: " + out_);
  }
}

ServerProcess::~ServerProcess() { stop(); }

bool ServerProcess::wait_for_output(const std::string& text, std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  // Searches everything collected so far, so text that was read earlier counts at once and text
  // split across two reads is still found.
  while (out_.find(text) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (out_fd_ < 0 || left.count() <= 0) return false;
    pollfd p{out_fd_, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the top, where the remaining time is worked
    // out again.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    ssize_t n = read(out_fd_, buf, sizeof buf);
    if (n <= 0) return false;
    out_.append(buf, static_cast<size_t>(n));
  }
  return true;
}

void ServerProcess::kill_hard() { end(SIGKILL); }

void ServerProcess::stop() { end(SIGTERM); }

void ServerProcess::end(int signal) {
  // Makes ending idempotent: after kill_hard or stop, the destructor's own stop does nothing and
  // can't signal a reused process id.
  if (pid_ <= 0) return;
  ::kill(pid_, signal);
  // Waits until the child is really gone, so a test can reopen its data directory straight away,
  // and leaves no zombie behind.
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  if (out_fd_ >= 0) close(out_fd_);
  out_fd_ = -1;
}

}  // namespace qvt
