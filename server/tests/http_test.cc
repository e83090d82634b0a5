// The HTTP and WebSocket API of the server, in-process, with a scripted pipeline.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "support.hh"

namespace {

using qvt::FormPart;
using qvt::InProcessServer;
using qvt::json;
using qvt::Response;
namespace fs = std::filesystem;

// Uploads content as talk.wav with the extra fields after it. A refusal is recorded as a test
// failure but does not stop the test; the id returned is then empty.
std::string submit(InProcessServer& s, const std::string& content, std::vector<FormPart> extra = {}) {
  std::vector<FormPart> parts = {{"file", content, "talk.wav"}};
  parts.insert(parts.end(), extra.begin(), extra.end());
  Response r = qvt::post_form(s.port(), parts);
  EXPECT_EQ(r.status, 200) << r.body;
  return r.js().value("id", "");
}

json get_job(InProcessServer& s, const std::string& id) { return qvt::request(s.port(), "GET", "/api/jobs/" + id).js(); }

// Polls the API anew each time. A job that is not there answers without a status, which reads as
// "" and so as not yet.
bool wait_status(InProcessServer& s, const std::string& id, const std::string& status) {
  return qvt::wait_until([&] { return get_job(s, id).value("status", "") == status; });
}

TEST(Health, DescribesThisMachine) {
  InProcessServer s;
  Response r = qvt::request(s.port(), "GET", "/api/health");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.header("content-type"), "application/json");
  json j = r.js();
  // The expected value is read from this machine, so the test holds with and without an NVIDIA
  // driver.
  EXPECT_EQ(j["gpu"]["available"], fs::exists("/proc/driver/nvidia/gpus"));
  EXPECT_TRUE(j["gpu"]["device_name"].is_string());
  EXPECT_TRUE(j["gpu"]["vram_total_gb"].is_number());
  EXPECT_EQ(j["system"]["platform"], "Linux");
  EXPECT_GT(j["system"]["cpu_count"].get<int>(), 0);
  EXPECT_GT(j["system"]["memory_total_gb"].get<double>(), 0);
}

TEST(Cors, PreflightAndOrigins) {
  qv::ServerOptions o;
  // Adds one origin to those accepted without being configured: the app's own scheme and the
  // loopback names with a port.
  o.allow_origins = {"https://lan.example.org"};
  InProcessServer s(o);
  struct Case {
    std::string origin;
    bool allowed;
  };
  // The last two are near misses: an unlisted host, and one that only begins with localhost, which
  // a prefix comparison would let through.
  const std::vector<Case> cases = {{"quorvane://localhost", true},   {"http://127.0.0.1:5173", true},
                                   {"http://localhost:4000", true},  {"http://[::1]:8080", true},
                                   {"https://lan.example.org", true}, {"https://evil.example.com", false},
                                   {"http://localhost.evil.com", false}};
  for (const auto& c : cases) {
    // No job x exists, yet an allowed preflight gets 204, because it asks about the method and
    // headers and not about the resource.
    Response pre = qvt::request(s.port(), "OPTIONS", "/api/jobs/x",
                                {{"Origin", c.origin},
                                 {"Access-Control-Request-Method", "DELETE"},
                                 {"Access-Control-Request-Headers", "content-type"}});
    Response get = qvt::request(s.port(), "GET", "/api/health", {{"Origin", c.origin}});
    if (c.allowed) {
      EXPECT_EQ(pre.status, 204) << c.origin;
      // The asking origin itself is echoed, not a wildcard.
      EXPECT_EQ(pre.header("access-control-allow-origin"), c.origin);
      for (const char* m : {"GET", "POST", "PUT", "DELETE"})
        EXPECT_NE(pre.header("access-control-allow-methods").find(m), std::string::npos) << m;
      EXPECT_NE(pre.header("access-control-allow-headers").find("content-type"), std::string::npos);
      EXPECT_EQ(get.status, 200);
      EXPECT_EQ(get.header("access-control-allow-origin"), c.origin);
    } else {
      // The preflight's status is left open here; a browser goes by the missing header. The plain
      // GET must fail with 403 as well, so that the request is refused and not merely unreadable
      // to the page.
      EXPECT_FALSE(pre.has_header("access-control-allow-origin")) << c.origin;
      EXPECT_FALSE(get.has_header("access-control-allow-origin")) << c.origin;
      EXPECT_EQ(get.status, 403);
      EXPECT_NE(get.js().value("detail", "").find("Origin not allowed"), std::string::npos);
    }
  }
  // Tools that send no Origin (curl, scripts) are not browsers: no CORS headers, full access.
  Response plain = qvt::request(s.port(), "GET", "/api/health");
  EXPECT_EQ(plain.status, 200);
  EXPECT_FALSE(plain.has_header("access-control-allow-origin"));
  // A refused origin cannot upload either, although such a form post needs no preflight.
  Response up = qvt::request(s.port(), "POST", "/api/jobs",
                             {{"Origin", "https://evil.example.com"}, {"Content-Type", "multipart/form-data; boundary=b"}},
                             qvt::multipart_body({{"file", "x", "a.wav"}}, "b"));
  EXPECT_EQ(up.status, 403);
  // An empty list shows the refused upload made no job.
  EXPECT_EQ(qvt::request(s.port(), "GET", "/api/jobs").body, "[]");
}

TEST(Jobs, UploadRunAndResult) {
  InProcessServer s;
  // Content that starts with GATE is held mid-way by the scripted pipeline, so the state of a
  // running job can be looked at. The 16 bytes of the text are the file_size expected below.
  std::string id = submit(s, "GATE audio bytes",
                          {{"model", "en-us"},
                           {"language", "en"},
                           {"num_speakers", "2"},
                           {"diarize", "true"},
                           {"output_formats", "[\"srt\",\"json\",\"docx\"]"},
                           {"output_name_template", "{original}_{seq:03d}"}});
  ASSERT_FALSE(id.empty());
  json job = get_job(s, id);
  EXPECT_EQ(job["original_filename"], "talk.wav");
  EXPECT_EQ(job["file_size"], 16);
  EXPECT_EQ(job["num_speakers"], 2);
  EXPECT_EQ(job["output_formats"], json::parse("[\"srt\",\"json\",\"docx\"]"));
  // Until the job is held, its status and progress may still be those of the queue.
  ASSERT_TRUE(qvt::wait_until([&] { return s.pipeline().gated.load() == 1; }));
  job = get_job(s, id);
  EXPECT_EQ(job["status"], "processing");
  // Strictly between the ends: 1 is kept for a finished job and values below 0 for one that failed
  // or was deleted.
  EXPECT_GT(job["progress"].get<double>(), 0);
  EXPECT_LT(job["progress"].get<double>(), 1);
  EXPECT_EQ(job["progress_message"], "Transcribing");
  // An unfinished job has no result yet and gives 404, while a failed one gives 409 with its
  // reason.
  EXPECT_EQ(qvt::request(s.port(), "GET", "/api/jobs/" + id + "/result").status, 404);

  s.pipeline().release();
  ASSERT_TRUE(wait_status(s, id, "complete"));
  job = get_job(s, id);
  EXPECT_EQ(job["progress"], 1.0);
  EXPECT_TRUE(job.contains("completed_at"));

  Response rr = qvt::request(s.port(), "GET", "/api/jobs/" + id + "/result");
  ASSERT_EQ(rr.status, 200);
  // Member order of output_files is the order the formats were asked for.
  EXPECT_LT(rr.body.find("\"srt\""), rr.body.find("\"json\":"));
  EXPECT_LT(rr.body.find("\"json\":"), rr.body.find("\"docx\""));
  json res = rr.js();
  EXPECT_EQ(res["duration"], 4.5);
  ASSERT_EQ(res["segments"].size(), 2u);
  EXPECT_EQ(res["segments"][1]["speaker"], "SPEAKER_01");
  EXPECT_EQ(res["segments"][1]["text"], "good morning");
  EXPECT_EQ(res["speakers"], json::parse("[\"SPEAKER_00\",\"SPEAKER_01\"]"));
  // With no profile enrolled this is an empty object, not null and not missing.
  EXPECT_EQ(res["speaker_matches"], json::object());

  const std::map<std::string, std::string> types = {
      {"srt", "application/x-subrip"}, {"json", "application/json"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"}};
  // The key is the format and the value the name of the file, which is the last part of the
  // download path.
  for (const auto& [fmt, name] : res["output_files"].items()) {
    Response d = qvt::request(s.port(), "GET", "/api/jobs/" + id + "/download/" + name.get<std::string>());
    ASSERT_EQ(d.status, 200) << name;
    EXPECT_EQ(d.body, "output " + fmt);
    // Compared as a prefix, because a charset may follow the type.
    EXPECT_EQ(d.header("content-type").rfind(types.at(fmt), 0), 0u) << d.header("content-type");
    EXPECT_NE(d.header("content-disposition").find("attachment; filename=\"" + name.get<std::string>() + "\""),
              std::string::npos);
  }
}

TEST(Jobs, ListNewestFirstAndDelete) {
  InProcessServer s;
  // The two initialisers run from left to right, so a is uploaded first and must come last in the
  // list.
  std::string a = submit(s, "first"), b = submit(s, "second");
  ASSERT_TRUE(wait_status(s, a, "complete"));
  ASSERT_TRUE(wait_status(s, b, "complete"));
  json list = qvt::request(s.port(), "GET", "/api/jobs").js();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], b);
  EXPECT_EQ(list[1]["id"], a);

  std::string dir = s.data_dir() + "/jobs/" + a;
  ASSERT_TRUE(fs::exists(dir));
  EXPECT_EQ(qvt::request(s.port(), "DELETE", "/api/jobs/" + a).status, 200);
  // For a finished job the folder is gone by the time the answer arrives, so there is no waiting
  // here; a running job may need a moment longer.
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_EQ(qvt::request(s.port(), "GET", "/api/jobs/" + a).status, 404);
  // Deleting twice is an error, not a silent success.
  EXPECT_EQ(qvt::request(s.port(), "DELETE", "/api/jobs/" + a).status, 404);
  EXPECT_EQ(qvt::request(s.port(), "GET", "/api/jobs").js().size(), 1u);
}

TEST(Jobs, OddFileNamesSurviveTheList) {
  InProcessServer s;
  std::string boundary = "b0undary";
  // Built by hand because the name needs raw bytes. The header as sent holds doubled backslashes
  // and backslash-quote pairs, the escapes of a quoted string, then a tab, a control character and
  // the bytes ff fe, which cannot occur in UTF-8.
  std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                     std::string("C:\\\\rec\\\\Zo\xc3\xab \\\"quoted\\\"\ttab \x01 \xff\xfe.wav") + "\"\r\n\r\nabc\r\n--" + boundary + "--\r\n";
  Response r = qvt::request(s.port(), "POST", "/api/jobs", {{"Content-Type", "multipart/form-data; boundary=" + boundary}}, body);
  ASSERT_EQ(r.status, 200) << r.body;
  json list = json::parse(qvt::request(s.port(), "GET", "/api/jobs").body);  // throws if not valid JSON
  ASSERT_EQ(list.size(), 1u);
  std::string name = list[0]["original_filename"];
  // The client-side folder is dropped; quotes, control characters and non-ASCII come back
  // intact, bytes that are not UTF-8 are replaced.
  EXPECT_EQ(name.rfind("Zo\xc3\xab \"quoted\"\ttab \x01 ", 0), 0u) << name;
  // -1 means up to the terminating NUL. The two bad bytes must have been replaced for this to
  // hold.
  EXPECT_TRUE(g_utf8_validate(name.c_str(), -1, nullptr));
  EXPECT_EQ(list[0]["id"], r.js()["id"]);
}

// Two bodies streaming in at the same time, their chunks interleaved on the server's loop.
TEST(Jobs, TwoUploadsAtOnceStayApart) {
  InProcessServer s;
  // Different lengths and different letters, so a chunk that lands in the wrong file changes both
  // the size and the content.
  std::string one(3 << 20, 'a'), two(2 << 20, 'b');
  // Marks the start of each 4096-byte block with a digit. As 4096 % 7 is 1, the digits run 0, 1, 2
  // up to 6 and start over, so blocks that are lost or swapped with a neighbour show too.
  for (size_t i = 0; i < one.size(); i += 4096) one[i] = static_cast<char>('0' + i % 7);
  auto first = std::async(std::launch::async, [&] { return qvt::post_form(s.port(), {{"file", one, "one.wav"}}); });
  auto second = std::async(std::launch::async, [&] { return qvt::post_form(s.port(), {{"file", two, "two.wav"}}); });
  Response r1 = first.get(), r2 = second.get();
  ASSERT_EQ(r1.status, 200) << r1.body;
  ASSERT_EQ(r2.status, 200) << r2.body;
  std::string id1 = r1.js()["id"], id2 = r2.js()["id"];
  EXPECT_NE(id1, id2);
  EXPECT_EQ(r1.js()["file_size"], one.size());
  EXPECT_EQ(r2.js()["original_filename"], "two.wav");
  // Reads the upload as the server keeps it, under input.wav and not under the client's name.
  auto stored = [&](const std::string& id) {
    std::ifstream in(s.data_dir() + "/jobs/" + id + "/input.wav", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print megabytes on a mismatch.
  EXPECT_TRUE(stored(id1) == one);
  EXPECT_TRUE(stored(id2) == two);
  EXPECT_TRUE(wait_status(s, id1, "complete"));
  EXPECT_TRUE(wait_status(s, id2, "complete"));
  // Neither upload may leave anything in the server's tmp folder.
  EXPECT_TRUE(fs::is_empty(s.data_dir() + "/tmp"));
}

TEST(Jobs, DeletingARunningJobCancelsItAndRemovesItsFiles) {
  InProcessServer s;
  std::string id = submit(s, "GATE");
  ASSERT_TRUE(qvt::wait_until([&] { return s.pipeline().gated.load() == 1; }));
  auto ws = std::async(std::launch::async, [&] { return qvt::ws_collect(s.port(), "/api/jobs/" + id + "/progress"); });
  // The delete has to wait for the subscription; otherwise the handshake could come after the job
  // is gone and be refused with 404.
  ASSERT_TRUE(qvt::wait_until([&] { return s.server().services().hub().subscriber_count(id) == 1; }));
  EXPECT_EQ(qvt::request(s.port(), "DELETE", "/api/jobs/" + id).status, 200);
  // The gate is never released in this test, so the count can drop only if the delete cancels the
  // job.
  EXPECT_TRUE(qvt::wait_until([&] { return s.pipeline().gated.load() == 0; }));
  // Waited for, since the running job may let go of its folder after the DELETE has been answered.
  EXPECT_TRUE(qvt::wait_until([&] { return !fs::exists(s.data_dir() + "/jobs/" + id); }));
  EXPECT_EQ(qvt::request(s.port(), "GET", "/api/jobs/" + id).status, 404);
  auto res = ws.get();
  ASSERT_FALSE(res.messages.empty());
  // Watchers learn of the end through a negative progress, followed by the close.
  EXPECT_LT(res.messages.back()["progress"].get<double>(), 0);
  EXPECT_TRUE(res.closed_by_server);
}

// The answer was begun from the file as it was; removing the job's folder meanwhile neither
// cuts nor changes it.
TEST(Jobs, DeletingAJobWhileItsOutputIsBeingDownloaded) {
  InProcessServer s;
  // Asks for one output format, so there is a single file to download; its content comes back as
  // FakePipeline::big_output().
  std::string id = submit(s, "BIG", {{"output_formats", "[\"txt\"]"}});
  ASSERT_TRUE(wait_status(s, id, "complete"));
  std::string name = qvt::request(s.port(), "GET", "/api/jobs/" + id + "/result").js()["output_files"]["txt"];
  // A plain socket, because the test must stop reading in the middle of an answer.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(s.port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Connection: close lets the reading loop further down take the end of the stream as the end of
  // the body.
  std::string get = "GET /api/jobs/" + id + "/download/" + name + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(send(fd, get.data(), get.size(), MSG_NOSIGNAL), static_cast<ssize_t>(get.size()));
  std::string in;
  char buf[65536];
  // Stops as soon as the head is complete, though the last read may already hold some of the body;
  // both loops append to the same string, so no byte is lost.
  while (in.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    ASSERT_GT(n, 0);
    in.append(buf, static_cast<size_t>(n));
  }
  // The client has taken only the start; the rest waits in the server.
  ASSERT_EQ(qvt::request(s.port(), "DELETE", "/api/jobs/" + id).status, 200);
  // The folder is gone while the answer is still being read, so the remaining bytes cannot come
  // from reopening the file by name.
  EXPECT_FALSE(fs::exists(s.data_dir() + "/jobs/" + id));
  for (;;) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    in.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  ASSERT_EQ(in.rfind("HTTP/1.1 200", 0), 0u) << in.substr(0, 200);
  std::string body = in.substr(in.find("\r\n\r\n") + 4);
  // The sizes are compared first: a cut answer then shows as two numbers, without the content
  // being printed.
  EXPECT_EQ(body.size(), qvt::FakePipeline::big_output().size());
  EXPECT_TRUE(body == qvt::FakePipeline::big_output());
}

TEST(Jobs, FailureCarriesTheReason) {
  InProcessServer s;
  // The scripted pipeline fails on this content. The reason it gives has to reach three places:
  // the job's error, the detail of the result and the progress message.
  std::string id = submit(s, "FAIL: this is text");
  ASSERT_TRUE(wait_status(s, id, "failed"));
  EXPECT_EQ(get_job(s, id)["error"], "decoding failed: not audio");
  Response r = qvt::request(s.port(), "GET", "/api/jobs/" + id + "/result");
  EXPECT_EQ(r.status, 409);
  EXPECT_NE(r.js().value("detail", "").find("decoding failed"), std::string::npos);
  auto ws = qvt::ws_collect(s.port(), "/api/jobs/" + id + "/progress");
  // Joining a job that has already failed gives exactly one message, with -1 and the reason, and
  // then the close.
  ASSERT_EQ(ws.messages.size(), 1u);
  EXPECT_EQ(ws.messages[0]["progress"], -1);
  EXPECT_EQ(ws.messages[0]["message"], "decoding failed: not audio");
  EXPECT_TRUE(ws.closed_by_server);
}

TEST(Progress, MessagesInOrderEndingAtOneThenClose) {
  InProcessServer s;
  std::string id = submit(s, "GATE");
  ASSERT_TRUE(qvt::wait_until([&] { return s.pipeline().gated.load() == 1; }));
  auto ws = std::async(std::launch::async, [&] { return qvt::ws_collect(s.port(), "/api/jobs/" + id + "/progress"); });
  // Release only after the subscription is in place, or the early messages would be missed and the
  // checks below could fail.
  ASSERT_TRUE(qvt::wait_until([&] { return s.server().services().hub().subscriber_count(id) == 1; }));
  s.pipeline().release();
  auto res = ws.get();
  ASSERT_TRUE(res.connected);
  ASSERT_GE(res.messages.size(), 3u);
  EXPECT_EQ(res.messages.front()["message"], "Transcribing");  // the state on joining
  // Starts at -1, below the progress of a running job. Equal values may follow each other, since a
  // message can change while the number stays.
  double last = -1;
  for (const auto& m : res.messages) {
    ASSERT_TRUE(m.contains("progress") && m.contains("message")) << m.dump();
    EXPECT_GE(m["progress"].get<double>(), last) << m.dump();
    last = m["progress"].get<double>();
  }
  EXPECT_EQ(res.messages.back()["progress"], 1.0);
  EXPECT_TRUE(res.closed_by_server);

  // Joining after the end: the final message at once, then the close.
  auto late = qvt::ws_collect(s.port(), "/api/jobs/" + id + "/progress");
  ASSERT_EQ(late.messages.size(), 1u);
  EXPECT_EQ(late.messages[0]["progress"], 1.0);
  EXPECT_TRUE(late.closed_by_server);

  auto unknown = qvt::ws_collect(s.port(), "/api/jobs/nope/progress");
  // Refusals come as plain HTTP answers to the handshake, so no socket opens: 404 for an unknown
  // job, 403 for an origin that is not accepted, the same rule as for other requests.
  EXPECT_FALSE(unknown.connected);
  EXPECT_EQ(unknown.handshake_status, 404);
  auto refused = qvt::ws_collect(s.port(), "/api/jobs/" + id + "/progress", std::chrono::seconds(10), "https://evil.example.com");
  EXPECT_FALSE(refused.connected);
  EXPECT_EQ(refused.handshake_status, 403);
}

// Several pages may watch one job; one that goes away, politely or by dropping the connection,
// changes nothing for the others.
TEST(Progress, SeveralSubscribersAndOnesThatLeave) {
  InProcessServer s;
  std::string id = submit(s, "GATE");
  ASSERT_TRUE(qvt::wait_until([&] { return s.pipeline().gated.load() == 1; }));
  const std::string path = "/api/jobs/" + id + "/progress";
  auto a = std::async(std::launch::async, [&] { return qvt::ws_collect(s.port(), path); });
  auto b = std::async(std::launch::async, [&] { return qvt::ws_collect(s.port(), path); });
  ASSERT_TRUE(qvt::wait_until([&] { return s.server().services().hub().subscriber_count(id) == 2; }));
  // The final 1 makes this client leave after its first message.
  auto leaver = qvt::ws_collect(s.port(), path, std::chrono::seconds(30), "", 1);
  EXPECT_EQ(leaver.messages.size(), 1u);
  // A handshake whose client vanishes at once, without a close frame.
  {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(s.port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    std::string hs = "GET " + path + " HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    ASSERT_EQ(send(fd, hs.data(), hs.size(), MSG_NOSIGNAL), static_cast<ssize_t>(hs.size()));
    char buf[512];
    // Reading something proves that the server took the handshake before the socket is closed.
    ASSERT_GT(recv(fd, buf, sizeof buf, 0), 0);  // the 101 and the opening message
    close(fd);
  }
  // Both leavers must drop out of the count, back to a and b, before the release; the server
  // notices a lost connection only after a moment.
  EXPECT_TRUE(qvt::wait_until([&] { return s.server().services().hub().subscriber_count(id) == 2; }));
  s.pipeline().release();
  auto ra = a.get(), rb = b.get();
  for (const auto* r : {&ra, &rb}) {
    ASSERT_GE(r->messages.size(), 3u);
    EXPECT_EQ(r->messages.back()["progress"], 1.0);
    EXPECT_TRUE(r->closed_by_server);
  }
  // Both joined while the job was held, so they saw the same state first and the same messages
  // after it.
  EXPECT_EQ(ra.messages, rb.messages);
  EXPECT_TRUE(wait_status(s, id, "complete"));
  EXPECT_EQ(s.server().services().hub().subscriber_count(id), 0u);
  EXPECT_EQ(qvt::request(s.port(), "GET", "/api/health").status, 200);
}

TEST(Models, ListDownloadAndFallback) {
  InProcessServer s;
  json list = qvt::request(s.port(), "GET", "/api/models").js();
  ASSERT_TRUE(list.is_array());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["name"], "en-us");
  EXPECT_EQ(list[0]["downloaded"], true);
  EXPECT_EQ(list[0]["size_mb"], 36);
  EXPECT_EQ(list[0]["size_estimate"], "36 MB");
  EXPECT_EQ(list[1]["downloaded"], false);

  Response ok = qvt::request(s.port(), "POST", "/api/models/en-us/download");
  EXPECT_EQ(ok.status, 200);
  // A model that is already there is no error: 200 with an empty object. An unknown name gives
  // 404, and a known one that cannot be fetched 409 with the cause.
  EXPECT_EQ(ok.body, "{}");
  Response unknown = qvt::request(s.port(), "POST", "/api/models/gigantic/download");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_NE(unknown.js().value("detail", "").find("gigantic"), std::string::npos);
  Response cannot = qvt::request(s.port(), "POST", "/api/models/large-v3/download");
  EXPECT_EQ(cannot.status, 409);
  EXPECT_NE(cannot.js().value("detail", "").find("no network"), std::string::npos);

  // A job asking for a model the server lacks runs on the default, and says so.
  std::string id = submit(s, "audio", {{"model", "large-v3"}});
  // The job reports the model it really uses, from the start and not just after the run.
  EXPECT_EQ(get_job(s, id)["model"], "en-us");
  ASSERT_TRUE(wait_status(s, id, "complete"));
  EXPECT_EQ(get_job(s, id)["model"], "en-us");
}

TEST(Restart, JobsCutOffByAShutdownRunAgain) {
  std::string dir = qvt::make_temp_dir();
  // Declared outside both blocks, because the ids from the first server are looked up on the
  // second.
  std::string running, queued;
  {
    qv::ServerOptions o;
    // One worker, so the held job blocks the second one, which stays queued.
    o.workers = 1;
    InProcessServer s(o, dir);
    running = submit(s, "GATE");
    ASSERT_TRUE(qvt::wait_until([&] { return s.pipeline().gated.load() == 1; }));
    queued = submit(s, "plain");
    EXPECT_EQ(get_job(s, queued)["status"], "queued");
  }  // an orderly stop with one job mid-way and one waiting
  {
    InProcessServer s({}, dir);
    // Opened at once: the restarted job still has its GATE content and would be held again.
    s.pipeline().release();
    EXPECT_TRUE(wait_status(s, running, "complete"));
    EXPECT_TRUE(wait_status(s, queued, "complete"));
    // The pipeline is a new one, so 2 means that both the interrupted and the waiting job ran
    // here, once each.
    EXPECT_EQ(s.pipeline().runs.load(), 2);
  }
  // The folder was made by this test and handed to the servers, so it is removed here.
  qvt::remove_dir(dir);
}

// Every bad request gets a JSON detail and a fitting status.
TEST(BadInput, Table) {
  qv::ServerOptions o;
  // Small enough that the 5000-byte row goes over it, and large enough for the other forms.
  o.max_upload_bytes = 4096;
  InProcessServer s(o);
  std::string done = submit(s, "audio", {{"output_formats", "[\"txt\"]"}});
  ASSERT_TRUE(wait_status(s, done, "complete"));
  std::string out_name = qvt::request(s.port(), "GET", "/api/jobs/" + done + "/result").js()["output_files"]["txt"];
  // A second job's output, to prove one job cannot serve another's files.
  std::string other = submit(s, "audio", {{"output_formats", "[\"json\"]"}});
  ASSERT_TRUE(wait_status(s, other, "complete"));
  std::string other_name = qvt::request(s.port(), "GET", "/api/jobs/" + other + "/result").js()["output_files"]["json"];

  const std::string B = "bnd";
  const std::string mp = "multipart/form-data; boundary=" + B;
  auto form = [&](const std::vector<FormPart>& parts) { return qvt::multipart_body(parts, B); };
  // A valid form; the truncated row takes 10 bytes off its end, and the row without a boundary
  // sends it whole under a content type that cannot be used to split it.
  std::string full = form({{"file", "abc", "a.wav"}});
  // Downloads of a finished job, so a 404 below is due to the name and not to a missing job.
  const std::string dl = "/api/jobs/" + done + "/download/";

  struct Case {
    std::string what, method, path, content_type, body;
    int status;
    std::string detail_part;
  };
  // input.wav does lie in the job's folder, and the second job's file exists too, yet both give
  // 404: a job hands out its own outputs and nothing else. Escapes that decode to slashes, dots or
  // NUL get the same 404, whereas one that cannot be decoded is a 400. An empty detail_part
  // matches whatever text comes, so those rows check the status and that a detail is there.
  const std::vector<Case> cases = {
      {"missing file part", "POST", "/api/jobs", mp, form({{"model", "en-us"}}), 400, "Missing file part"},
      {"file field without a file name", "POST", "/api/jobs", mp, form({{"file", "abc"}}), 400, "Missing file part"},
      {"truncated multipart", "POST", "/api/jobs", mp, full.substr(0, full.size() - 10), 400, "Malformed multipart"},
      {"garbage instead of multipart", "POST", "/api/jobs", mp, "hello there", 400, "Malformed multipart"},
      {"not multipart", "POST", "/api/jobs", "application/json", "{}", 400, "multipart/form-data"},
      {"no boundary", "POST", "/api/jobs", "multipart/form-data", full, 400, "multipart/form-data"},
      {"two files", "POST", "/api/jobs", mp, form({{"file", "a", "a.wav"}, {"file", "b", "b.wav"}}), 400, "one file"},
      {"bad num_speakers", "POST", "/api/jobs", mp, form({{"file", "a", "a.wav"}, {"num_speakers", "two"}}), 400, "num_speakers"},
      {"negative num_speakers", "POST", "/api/jobs", mp, form({{"file", "a", "a.wav"}, {"num_speakers", "-1"}}), 400, "num_speakers"},
      {"bad diarize", "POST", "/api/jobs", mp, form({{"file", "a", "a.wav"}, {"diarize", "maybe"}}), 400, "diarize"},
      {"output_formats not JSON", "POST", "/api/jobs", mp, form({{"file", "a", "a.wav"}, {"output_formats", "[json"}}), 400, "output_formats"},
      {"output_formats not a list", "POST", "/api/jobs", mp, form({{"file", "a", "a.wav"}, {"output_formats", "\"json\""}}), 400, "output_formats"},
      {"unknown output format", "POST", "/api/jobs", mp, form({{"file", "a", "a.wav"}, {"output_formats", "[\"pdf\"]"}}), 400, "pdf"},
      {"oversize upload", "POST", "/api/jobs", mp, form({{"file", std::string(5000, 'x'), "big.wav"}}), 413, "too large"},
      {"unknown job", "GET", "/api/jobs/no-such-job", "", "", 404, "Job not found"},
      {"unknown job result", "GET", "/api/jobs/no-such-job/result", "", "", 404, "Job not found"},
      {"unknown job delete", "DELETE", "/api/jobs/no-such-job", "", "", 404, "Job not found"},
      {"unknown job download", "GET", "/api/jobs/no-such-job/download/" + out_name, "", "", 404, "Job not found"},
      {"download of a name that is no output", "GET", dl + "input.wav", "", "", 404, "File not found"},
      {"download of another job's output", "GET", dl + other_name, "", "", 404, "File not found"},
      {"download with encoded slash", "GET", dl + "..%2F..%2Fquorvane.db", "", "", 404, ""},
      {"download with encoded dots and slash", "GET", dl + "%2e%2e%2finput.wav", "", "", 404, ""},
      {"download with NUL", "GET", dl + out_name + "%00.txt", "", "", 404, ""},
      {"download with bad escape", "GET", dl + "%zz", "", "", 400, "Bad request"},
      {"download climbing out with dot segments", "GET", dl + "../../../quorvane.db", "", "", 404, ""},
      {"download climbing out with encoded dots", "GET", dl + "%2e%2e/%2e%2e/%2e%2e/quorvane.db", "", "", 404, ""},
      {"download with a path below", "GET", dl + out_name + "/x", "", "", 404, ""},
      {"unknown api route", "GET", "/api/nothing-here", "", "", 404, "Not Found"},
      {"outside the api", "GET", "/index.html", "", "", 404, "Not Found"},
      {"wrong method on jobs", "PUT", "/api/jobs", "application/json", "{}", 405, "Method Not Allowed"},
      {"wrong method on health", "DELETE", "/api/health", "", "", 405, "Method Not Allowed"},
      {"wrong method on a job", "POST", "/api/jobs/" + done, "application/json", "{}", 405, "Method Not Allowed"},
      {"wrong method on models", "DELETE", "/api/models", "", "", 405, "Method Not Allowed"},
      {"model download with GET", "GET", "/api/models/en-us/download", "", "", 405, "Method Not Allowed"},
      {"progress without upgrade", "GET", "/api/jobs/" + done + "/progress", "", "", 426, "WebSocket"},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> h;
    if (!c.content_type.empty()) h["Content-Type"] = c.content_type;
    Response r = qvt::request(s.port(), c.method, c.path, h, c.body);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    json j = r.js();
    // Ends the test at an answer of the wrong shape, because the next line would throw without a
    // string there.
    ASSERT_TRUE(j.is_object() && j["detail"].is_string()) << c.what << ": " << r.body;
    EXPECT_NE(j["detail"].get<std::string>().find(c.detail_part), std::string::npos) << c.what << ": " << r.body;
  }
  // None of them created a job or left a file behind.
  EXPECT_EQ(qvt::request(s.port(), "GET", "/api/jobs").js().size(), 2u);
  EXPECT_TRUE(fs::is_empty(s.data_dir() + "/tmp"));
  // And the server still works.
  EXPECT_EQ(qvt::request(s.port(), "GET", dl + out_name).status, 200);
}

TEST(BadInput, OversizeIsRefusedBeforeTheBodyAndWhileStreaming) {
  qv::ServerOptions o;
  o.max_upload_bytes = 4096;
  InProcessServer s(o);
  // Declared too large: answered from the headers alone, without sending a body.
  Response early = qvt::raw_request(s.port(),
                                    "POST /api/jobs HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; "
                                    "boundary=b\r\nContent-Length: 10000000000\r\n\r\n");
  // The head promises 10 GB and nothing follows, so an answer can come only from the declared
  // length.
  EXPECT_EQ(early.status, 413);
  EXPECT_NE(early.js().value("detail", "").find("too large"), std::string::npos);
  // No length given: counted as it streams in, and answered while the client is still sending.
  std::string body = qvt::multipart_body({{"file", std::string(10000, 'x'), "a.wav"}}, "b");
  std::string chunked;
  // Cuts the body into chunks of up to 1000 bytes, each led by its length in hex: 1000 is written
  // as 3e8. The closing chunk of length 0 is left out.
  for (size_t off = 0; off < body.size(); off += 1000) {
    std::string piece = body.substr(off, 1000);
    char len[16];
    std::snprintf(len, sizeof len, "%zx", piece.size());
    chunked += std::string(len) + "\r\n" + piece + "\r\n";
  }
  // The body is never finished: the answer must come as soon as the limit is passed.
  Response streamed = qvt::raw_request(s.port(),
                                       "POST /api/jobs HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: "
                                       "multipart/form-data; boundary=b\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                           chunked);
  EXPECT_EQ(streamed.status, 413);
  EXPECT_EQ(qvt::request(s.port(), "GET", "/api/jobs").body, "[]");
  // Waited for, as the part already received may be removed after the 413 has gone out.
  EXPECT_TRUE(qvt::wait_until([&] { return fs::is_empty(s.data_dir() + "/tmp"); }));
}

TEST(BadInput, UploadCutOffMidwayLeavesNothing) {
  InProcessServer s;
  // Over 100000 bytes are promised in Content-Length but 50000 are sent, so the server is left in
  // the middle of the file part.
  std::string body = qvt::multipart_body({{"file", std::string(100000, 'x'), "a.wav"}}, "b");
  qvt::raw_request(s.port(), "POST /api/jobs HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\n"
                             "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, 50000),
                  true);
  // The loss of the client reaches the server only after a moment, hence the wait; after that no
  // partial file and no job may remain, and the server must still answer.
  EXPECT_TRUE(qvt::wait_until([&] { return fs::is_empty(s.data_dir() + "/tmp"); }));
  EXPECT_EQ(qvt::request(s.port(), "GET", "/api/jobs").body, "[]");
  EXPECT_EQ(qvt::request(s.port(), "GET", "/api/health").status, 200);
}

}  // namespace

namespace {

json result_of(InProcessServer& s, const std::string& id) {
  return qvt::request(s.port(), "GET", "/api/jobs/" + id + "/result").js();
}

Response post_json(InProcessServer& s, const std::string& path, const json& body) {
  return qvt::request(s.port(), "POST", path, {{"Content-Type", "application/json"}}, body.dump());
}

TEST(Speakers, EnrolMatchRenameFeedbackDelete) {
  InProcessServer s;
  // The numbers after VOICE: give the scripted pipeline a voice to report, so tests can choose how
  // close two speakers are.
  std::string a = submit(s, "VOICE:1,0");
  ASSERT_TRUE(wait_status(s, a, "complete"));
  EXPECT_EQ(qvt::request(s.port(), "GET", "/api/speakers/profiles").body, "[]");

  Response en = post_json(s, "/api/speakers/profiles/enroll", {{"job_id", a}, {"speaker_label", "SPEAKER_00"}, {"name", "  Ana  "}});
  ASSERT_EQ(en.status, 200) << en.body;
  json list = qvt::request(s.port(), "GET", "/api/speakers/profiles").js();
  ASSERT_EQ(list.size(), 1u);
  json p = list[0];
  // Sent as "  Ana  ": blanks around a name are dropped before it is stored.
  EXPECT_EQ(p["name"], "Ana");
  EXPECT_EQ(p["sample_count"], 1);
  EXPECT_EQ(p["sub_centroid_count"], 1);
  EXPECT_TRUE(p["threshold_override"].is_null());
  EXPECT_TRUE(p["updated_at"].is_string());
  std::string pid = std::to_string(p["id"].get<int64_t>());
  // Enrolling also names the speaker in the job the voice came from, without a separate identify
  // call.
  EXPECT_EQ(result_of(s, a)["speaker_matches"], json({{"SPEAKER_00", "Ana"}}));

  // A later job with a close voice is recognised on its own; the other voice is not.
  std::string b = submit(s, "VOICE:0.99,0.05");
  ASSERT_TRUE(wait_status(s, b, "complete"));
  EXPECT_EQ(result_of(s, b)["speaker_matches"], json({{"SPEAKER_00", "Ana"}}));

  // Enrolling under the same name adds a sample to that profile.
  ASSERT_EQ(post_json(s, "/api/speakers/profiles/enroll", {{"job_id", b}, {"speaker_label", "SPEAKER_00"}, {"name", "Ana"}}).status, 200);
  list = qvt::request(s.port(), "GET", "/api/speakers/profiles").js();
  ASSERT_EQ(list.size(), 1u);
  // Two samples, still one profile: the name decides whether enrolling creates or adds.
  EXPECT_EQ(list[0]["sample_count"], 2);

  // Rename: the query value arrives percent-encoded and is stored as given.
  Response ren = qvt::request(s.port(), "PUT", "/api/speakers/profiles/" + pid + "?name=%22Ana%22%20%26%20B%2BC");
  ASSERT_EQ(ren.status, 200) << ren.body;
  // %22 is a quote, %26 an ampersand and %2B a plus; the plus must not turn into a space, nor the
  // ampersand end the value.
  EXPECT_EQ(qvt::request(s.port(), "GET", "/api/speakers/profiles").js()[0]["name"], "\"Ana\" & B+C");
  // The finished job shows the new name, so results follow the profile and do not keep the name
  // from the time of the match.
  EXPECT_EQ(result_of(s, a)["speaker_matches"]["SPEAKER_00"], "\"Ana\" & B+C");

  // Non-ASCII names count characters, not bytes: 100 two-byte letters are allowed.
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += "\xc3\xab";
  // FALSE has the non-ASCII letters escaped too. GLib allocates the string, hence the g_free.
  char* enc = g_uri_escape_string(hundred.c_str(), nullptr, FALSE);
  ASSERT_EQ(qvt::request(s.port(), "PUT", "/api/speakers/profiles/" + pid + "?name=" + enc).status, 200);
  g_free(enc);
  EXPECT_EQ(qvt::request(s.port(), "GET", "/api/speakers/profiles").js()[0]["name"], hundred);
  // Puts the earlier name back, since the checks further down expect it.
  ASSERT_EQ(qvt::request(s.port(), "PUT", "/api/speakers/profiles/" + pid + "?name=%22Ana%22%20%26%20B%2BC").status, 200);

  // Identify re-runs the matching for a job on demand.
  std::string c = submit(s, "VOICE:0.98,0.08");
  ASSERT_TRUE(wait_status(s, c, "complete"));
  Response id = qvt::request(s.port(), "POST", "/api/speakers/profiles/identify?job_id=" + c);
  ASSERT_EQ(id.status, 200) << id.body;
  EXPECT_EQ(id.js()["speaker_matches"], json({{"SPEAKER_00", "\"Ana\" & B+C"}}));

  // Feedback "wrong": that voice is kept as a counter-example and the threshold rises.
  Response fb = post_json(s, "/api/speakers/profiles/" + pid + "/feedback",
                          {{"job_id", c}, {"speaker_label", "SPEAKER_00"}, {"profile_id", std::stoll(pid)}, {"correct", false}});
  ASSERT_EQ(fb.status, 200) << fb.body;
  json after = qvt::request(s.port(), "GET", "/api/speakers/profiles").js()[0];
  // The override was null after enrolling; the rejection has now given the profile a threshold of
  // its own.
  EXPECT_GT(after["threshold_override"].get<double>(), 0.85);
  // A rejected voice is not counted as a sample.
  EXPECT_EQ(after["sample_count"], 2);
  EXPECT_EQ(result_of(s, c)["speaker_matches"], json::object());
  // Matching again does not bring the name back, so the correction lasts and does not just clear
  // one stored match.
  EXPECT_EQ(qvt::request(s.port(), "POST", "/api/speakers/profiles/identify?job_id=" + c).js()["speaker_matches"], json::object());
  // Feedback "right" teaches the profile the voice.
  ASSERT_EQ(post_json(s, "/api/speakers/profiles/" + pid + "/feedback",
                      {{"job_id", a}, {"speaker_label", "SPEAKER_01"}, {"profile_id", pid}, {"correct", true}})
                .status,
            200);
  // This feedback sent profile_id as text and the earlier one as a number; both forms are
  // accepted.
  after = qvt::request(s.port(), "GET", "/api/speakers/profiles").js()[0];
  EXPECT_EQ(after["sample_count"], 3);
  // SPEAKER_01 sounds unlike the samples so far, so it starts a second sub-centroid instead of
  // joining the first.
  EXPECT_EQ(after["sub_centroid_count"], 2);
  // Only the label just confirmed carries the name now; the earlier match of SPEAKER_00 in this
  // job is gone.
  EXPECT_EQ(result_of(s, a)["speaker_matches"], json({{"SPEAKER_01", "\"Ana\" & B+C"}}));

  // Delete: gone from the list and from every result.
  EXPECT_EQ(qvt::request(s.port(), "DELETE", "/api/speakers/profiles/" + pid).status, 200);
  EXPECT_EQ(qvt::request(s.port(), "GET", "/api/speakers/profiles").body, "[]");
  EXPECT_EQ(result_of(s, a)["speaker_matches"], json::object());
}

TEST(Speakers, BadInput) {
  InProcessServer s;
  std::string done = submit(s, "VOICE:1,0");
  ASSERT_TRUE(wait_status(s, done, "complete"));
  // Stays held for the whole test, for the rows that expect 409 on an unfinished job.
  std::string waiting = submit(s, "GATE");
  ASSERT_TRUE(qvt::wait_until([&] { return s.pipeline().gated.load() == 1; }));
  // Gives the table a real profile, so that rows using pid get past the lookup and fail on the
  // input itself.
  ASSERT_EQ(post_json(s, "/api/speakers/profiles/enroll", {{"job_id", done}, {"speaker_label", "SPEAKER_00"}, {"name", "Bo"}}).status, 200);
  std::string pid = std::to_string(qvt::request(s.port(), "GET", "/api/speakers/profiles").js()[0]["id"].get<int64_t>());
  const std::string enroll = "/api/speakers/profiles/enroll";
  struct Case {
    std::string what, method, path, body;
    int status;
    std::string detail_part;
  };
  // The name limit is tried just past its edge, 101 letters against 100. The name with a NUL is
  // built with an explicit length of 3, because the text would otherwise end at the NUL. The last
  // feedback row is valid but for a profile_id that contradicts the one in the path. The 2 MiB
  // body of blanks is refused for its size, before its syntax matters.
  const std::vector<Case> cases = {
      {"malformed JSON", "POST", enroll, "{\"job_id\": ", 400, "Malformed JSON"},
      {"no body", "POST", enroll, "", 400, "JSON body"},
      {"not an object", "POST", enroll, "[1,2]", 400, "JSON object"},
      {"missing name", "POST", enroll, json{{"job_id", done}, {"speaker_label", "SPEAKER_00"}}.dump(), 400, "required"},
      {"name of spaces", "POST", enroll, json{{"job_id", done}, {"speaker_label", "SPEAKER_00"}, {"name", "   "}}.dump(), 400, "empty"},
      {"name too long", "POST", enroll, json{{"job_id", done}, {"speaker_label", "SPEAKER_00"}, {"name", std::string(101, 'n')}}.dump(), 400, "100 characters"},
      {"unknown job", "POST", enroll, json{{"job_id", "nope"}, {"speaker_label", "SPEAKER_00"}, {"name", "X"}}.dump(), 404, "Job not found"},
      {"unfinished job", "POST", enroll, json{{"job_id", waiting}, {"speaker_label", "SPEAKER_00"}, {"name", "X"}}.dump(), 409, "not complete"},
      {"unknown speaker", "POST", enroll, json{{"job_id", done}, {"speaker_label", "SPEAKER_09"}, {"name", "X"}}.dump(), 404, "SPEAKER_09"},
      {"rename unknown", "PUT", "/api/speakers/profiles/999?name=X", "", 404, "Profile not found"},
      {"rename non-numeric id", "PUT", "/api/speakers/profiles/abc?name=X", "", 404, "Profile not found"},
      {"rename without name", "PUT", "/api/speakers/profiles/" + pid, "", 400, "name"},
      {"rename to blank", "PUT", "/api/speakers/profiles/" + pid + "?name=%20%20", "", 400, "empty"},
      {"rename to 10,000 characters", "PUT", "/api/speakers/profiles/" + pid + "?name=" + std::string(10000, 'n'), "", 400, "100 characters"},
      {"rename to bytes that are not UTF-8", "PUT", "/api/speakers/profiles/" + pid + "?name=A%FF", "", 400, "UTF-8"},
      {"rename to a name with an encoded NUL", "PUT", "/api/speakers/profiles/" + pid + "?name=Bo%00dy", "", 400, "NUL"},
      {"name with a NUL", "POST", enroll, json{{"job_id", done}, {"speaker_label", "SPEAKER_00"}, {"name", std::string("A\0B", 3)}}.dump(), 400, "NUL"},
      {"job_id of the wrong type", "POST", enroll, json{{"job_id", 7}, {"speaker_label", "SPEAKER_00"}, {"name", "X"}}.dump(), 400, "required"},
      {"feedback with malformed JSON", "POST", "/api/speakers/profiles/" + pid + "/feedback", "{\"job_id\"", 400, "Malformed JSON"},
      {"feedback with correct as text", "POST", "/api/speakers/profiles/" + pid + "/feedback", json{{"job_id", done}, {"speaker_label", "SPEAKER_00"}, {"correct", "true"}}.dump(), 400, "correct"},
      {"delete unknown", "DELETE", "/api/speakers/profiles/999", "", 404, "Profile not found"},
      {"identify without job", "POST", "/api/speakers/profiles/identify", "", 400, "job_id"},
      {"identify unknown job", "POST", "/api/speakers/profiles/identify?job_id=nope", "", 404, "Job not found"},
      {"identify unfinished job", "POST", "/api/speakers/profiles/identify?job_id=" + waiting, "", 409, "not complete"},
      {"feedback unknown profile", "POST", "/api/speakers/profiles/999/feedback", json{{"job_id", done}, {"speaker_label", "SPEAKER_00"}, {"correct", true}}.dump(), 404, "Profile not found"},
      {"feedback without correct", "POST", "/api/speakers/profiles/" + pid + "/feedback", json{{"job_id", done}, {"speaker_label", "SPEAKER_00"}}.dump(), 400, "correct"},
      {"feedback with another profile id", "POST", "/api/speakers/profiles/" + pid + "/feedback", json{{"job_id", done}, {"speaker_label", "SPEAKER_00"}, {"profile_id", 12345}, {"correct", true}}.dump(), 400, "differs"},
      {"body too large", "POST", enroll, std::string(2 << 20, ' '), 413, "too large"},
      {"wrong method on list", "POST", "/api/speakers/profiles", "{}", 405, "Method Not Allowed"},
      {"wrong method on enroll", "GET", enroll, "", 405, "Method Not Allowed"},
  };
  for (const auto& c : cases) {
    // The JSON content type goes with each row, even those without a body, so "no body" fails on
    // the missing body and not on the type.
    Response r = qvt::request(s.port(), c.method, c.path, {{"Content-Type", "application/json"}}, c.body);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    json j = r.js();
    ASSERT_TRUE(j.is_object() && j["detail"].is_string()) << c.what << ": " << r.body;
    EXPECT_NE(j["detail"].get<std::string>().find(c.detail_part), std::string::npos) << c.what << ": " << r.body;
  }
  // Renaming onto another profile's name is refused rather than silently merging.
  ASSERT_EQ(post_json(s, enroll, {{"job_id", done}, {"speaker_label", "SPEAKER_01"}, {"name", "Cy"}}).status, 200);
  EXPECT_EQ(qvt::request(s.port(), "PUT", "/api/speakers/profiles/" + pid + "?name=Cy").status, 409);
  // Both profiles are still there, so the refused rename neither merged nor removed one.
  EXPECT_EQ(qvt::request(s.port(), "GET", "/api/speakers/profiles").js().size(), 2u);
}

}  // namespace
