// Pure pieces of the server: multipart parsing, origin rules, path decoding, voice matching.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <functional>
#include <random>
#include <thread>

#include "http/cors.hh"
#include "http/multipart.hh"
#include "http/util.hh"
#include "speakers/voice_match.hh"
#include "ws/progress_hub.hh"

namespace {

// Records what the parser reports so the tests can compare it afterwards. Each callback returns
// true, so this sink doesn't ask the parser to stop. Data and end calls act on the newest part, so
// a begin must come before them: back() on an empty vector is undefined.
struct Collected : qv::MultipartSink {
  struct Part {
    qv::PartHeaders h;
    std::string data;
    bool ended = false;
  };
  std::vector<Part> parts;
  bool on_part_begin(const qv::PartHeaders& h) override {
    parts.push_back({h, "", false});
    return true;
  }
  bool on_part_data(const char* d, size_t n) override {
    // Appended by length, since a part's data may hold a zero byte and may reach the sink in
    // several pieces.
    parts.back().data.append(d, n);
    return true;
  }
  bool on_part_end() override {
    parts.back().ended = true;
    return true;
  }
};

TEST(Multipart, ParsesPartsWhateverTheChunking) {
  // The file content carries two near misses of the delimiter "\r\n--XyZ": one departs from it
  // after "Xy", the other after "X". A parser that held those bytes back as a possible boundary
  // must hand them on unchanged. The zero byte is added as a char, because a string literal would
  // end at it.
  const std::string file_data = std::string("RIFF\r\n--XyNOTBOUNDARY\r\n--X") + '\0' + "\r\nend";
  std::string full =
      "preamble to ignore\r\n--XyZ\r\nContent-Disposition: form-data; name=\"file\"; "
      "filename=\"a \\\"q\\\".wav\"\r\nContent-Type: audio/wav\r\n\r\n" +
      file_data +
      "\r\n--XyZ\r\nContent-Disposition: form-data; name=\"output_formats\"\r\n\r\n[\"json\",\"srt\"]"
      "\r\n--XyZ--\r\nepilogue";
  // A fixed seed gives the same random chunk sizes on each run, so a failure can be repeated.
  std::mt19937 rng(42);
  // Size 1 breaks the delimiters and headers between all their bytes, full.size() feeds the body
  // in one call, and 0 picks sizes from 1 to 13.
  for (size_t chunk : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(64), full.size(), size_t(0)}) {
    Collected c;
    qv::MultipartParser p("XyZ", c);
    size_t off = 0;
    while (off < full.size()) {
      size_t n = chunk ? chunk : 1 + rng() % 13;  // 0: random chunk sizes
      // The last chunk is cut to what is left, so feed() doesn't read past the body.
      n = std::min(n, full.size() - off);
      ASSERT_TRUE(p.feed(full.data() + off, n)) << p.error();
      off += n;
    }
    ASSERT_TRUE(p.finish()) << p.error();
    ASSERT_EQ(c.parts.size(), 2u) << "chunk " << chunk;
    EXPECT_EQ(c.parts[0].h.name, "file");
    EXPECT_EQ(c.parts[0].h.filename.value_or("?"), "a \"q\".wav");
    EXPECT_EQ(c.parts[0].h.content_type, "audio/wav");
    EXPECT_EQ(c.parts[0].data, file_data) << "chunk " << chunk;
    EXPECT_TRUE(c.parts[0].ended);
    EXPECT_EQ(c.parts[1].h.name, "output_formats");
    EXPECT_FALSE(c.parts[1].h.filename.has_value());
    EXPECT_EQ(c.parts[1].data, "[\"json\",\"srt\"]");
  }
}

TEST(Multipart, RejectsMalformedBodies) {
  struct Case {
    const char* what;
    std::string body;
    bool feed_ok;  // false: the error shows while feeding; true: only at finish()
  };
  // The 70000 bytes without a boundary and the 20000 byte header could still be continued, yet
  // feed() must refuse them: the parser has to limit how much it reads while waiting for either.
  // The two cut bodies are valid as far as they go, so only finish() can tell that the end is
  // missing.
  const std::vector<Case> cases = {
      {"no boundary at all", std::string(70000, 'a'), false},
      {"cut inside a part", "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nhalf", true},
      {"cut before closing", "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nv\r\n--B", true},
      {"part without disposition", "--B\r\nContent-Type: text/plain\r\n\r\nv\r\n--B--", false},
      {"not form-data", "--B\r\nContent-Disposition: attachment; name=\"a\"\r\n\r\nv\r\n--B--", false},
      {"unterminated quote", "--B\r\nContent-Disposition: form-data; name=\"a\r\n\r\nv\r\n--B--", false},
      {"garbage after boundary", "--B junk\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nv\r\n--B--", false},
      {"header line without colon", "--B\r\nContent-Disposition form-data\r\n\r\nv\r\n--B--", false},
      {"headers never end", "--B\r\nX: " + std::string(20000, 'h'), false},
  };
  for (const auto& c : cases) {
    Collected sink;
    qv::MultipartParser p("B", sink);
    bool fed = p.feed(c.body.data(), c.body.size());
    EXPECT_EQ(fed, c.feed_ok) << c.what;
    // finish() must also fail after a failed feed(), and the error text must still be there.
    EXPECT_FALSE(p.finish()) << c.what;
    EXPECT_FALSE(p.error().empty()) << c.what;
  }
}

// The media type matches in any letter case, a quoted boundary may hold a space, and an empty
// boundary counts as none.
TEST(Multipart, BoundaryFromContentType) {
  EXPECT_EQ(qv::multipart_boundary("multipart/form-data; boundary=abc").value_or(""), "abc");
  EXPECT_EQ(qv::multipart_boundary("Multipart/Form-Data; charset=utf-8; boundary=\"a b\"").value_or(""), "a b");
  EXPECT_FALSE(qv::multipart_boundary("application/json"));
  EXPECT_FALSE(qv::multipart_boundary("multipart/form-data"));
  EXPECT_FALSE(qv::multipart_boundary("multipart/form-data; boundary="));
}

TEST(Cors, OriginRules) {
  // Written with a trailing slash, while the origin in the cases has none: the comparison must
  // bridge that difference.
  const std::vector<std::string> extra = {"https://transcribe.example.org/"};
  const std::vector<std::pair<std::string, bool>> cases = {
      {"quorvane://localhost", true},
      {"http://localhost", true},
      {"http://localhost:5173", true},
      {"https://127.0.0.1:8443", true},
      {"http://127.10.20.30:80", true},
      {"http://[::1]:3000", true},
      {"https://transcribe.example.org", true},
      {"http://transcribe.example.org", false},
      {"http://localhost.evil.com", false},
      {"http://127.0.0.1.evil.com", false},
      {"http://128.0.0.1", false},
      {"http://127.0.0.256", false},
      {"http://localhost:99999x", false},
      {"quorvane://localhost.evil", false},
      {"null", false},
      {"file://", false},
      {"http://evil.com", false},
  };
  for (const auto& [origin, allowed] : cases) EXPECT_EQ(qv::origin_allowed(origin, extra), allowed) << origin;
}

TEST(Paths, SplitAndDecode) {
  // Splitting has to come before decoding: %2F then gives a slash within the one segment "x/y"
  // instead of a new segment. The doubled and the trailing slash add no empty segments.
  auto segs = qv::split_path("/api//jobs/a%20b/download/x%2Fy/");
  ASSERT_TRUE(segs);
  EXPECT_EQ(*segs, (std::vector<std::string>{"api", "jobs", "a b", "download", "x/y"}));
  // A wrong hex digit, an escape cut short or an encoded zero byte refuses the whole path, not
  // just its segment.
  EXPECT_FALSE(qv::split_path("/api/%zz"));
  EXPECT_FALSE(qv::split_path("/api/%4"));
  EXPECT_FALSE(qv::split_path("/api/a%00b"));
}

// Builds a profile whose samples are the positive embeddings, flagged false, followed by the
// negative ones, flagged true. Without a threshold the override stays empty, so the matcher's own
// limit applies.
qv::Profile profile(int64_t id, std::vector<std::vector<float>> pos, std::vector<std::vector<float>> neg = {},
                    std::optional<double> threshold = std::nullopt) {
  qv::Profile p;
  p.id = id;
  p.name = "p" + std::to_string(id);
  p.threshold_override = threshold;
  for (auto& e : pos) p.samples.push_back({e, false});
  for (auto& e : neg) p.samples.push_back({e, true});
  return p;
}

TEST(VoiceMatch, BestProfilePerVoiceAndEachProfileOnce) {
  // The cosines to profile 1 are about 0.999 for SPEAKER_00, 0.995 for SPEAKER_01 and 0 for
  // SPEAKER_02. Profile 2 points the other way and comes no higher than 0 with these voices.
  std::vector<qv::JobVoice> voices = {
      {"SPEAKER_00", {1, 0.05f}, 3}, {"SPEAKER_01", {0.98f, 0.1f}, 2}, {"SPEAKER_02", {0, 1}, 1}};
  auto m = qv::match_voices(voices, {profile(1, {{1, 0}}), profile(2, {{-1, 0}})});
  // Both first voices resemble profile 1; the closer one gets it, the other none.
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(std::get<0>(m[0]), "SPEAKER_00");
  EXPECT_EQ(std::get<1>(m[0]), 1);
}

TEST(VoiceMatch, ThresholdOverrideAndNegativeSamples) {
  std::vector<qv::JobVoice> voices = {{"SPEAKER_00", {1, 0.3f}, 1}};  // cosine to (1,0) is about 0.958
  EXPECT_EQ(qv::match_voices(voices, {profile(1, {{1, 0}})}).size(), 1u);
  // The same 0.958 that passed with the default limit falls short of this profile's own 0.97.
  EXPECT_TRUE(qv::match_voices(voices, {profile(1, {{1, 0}}, {}, 0.97)}).empty());
  // The negative sample is the voice itself, cosine 1, and so nearer than the positive one at
  // 0.958: the match is dropped.
  EXPECT_TRUE(qv::match_voices(voices, {profile(1, {{1, 0}}, {{1, 0.3f}})}).empty());
  // The first two positives point almost the same way and count as one group, (0, 1) makes the
  // second, and the negative (1, 1) adds none.
  EXPECT_EQ(qv::sub_centroid_count(profile(1, {{1, 0}, {0.99f, 0.01f}, {0, 1}}, {{1, 1}})), 2);
}

}  // namespace

namespace {

// Both ends of a WebSocket over a socket pair, on one context the test iterates by hand.
struct WsPair {
  // The pair owns one reference to each connection and gives it up in the destructor. The signal
  // handlers keep the pair's address, so it must stay where it was built.
  SoupWebsocketConnection* server = nullptr;
  SoupWebsocketConnection* client = nullptr;
  std::vector<nlohmann::json> received;
  bool closed = false;

  WsPair() {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    // The connection constructor wants a URI, but nothing is dialled: the bytes go through the
    // socket pair.
    GUri* uri = g_uri_parse("ws://127.0.0.1/api/jobs/j/progress", G_URI_FLAGS_NONE, nullptr);
    server = make(fds[0], uri, SOUP_WEBSOCKET_CONNECTION_SERVER);
    client = make(fds[1], uri, SOUP_WEBSOCKET_CONNECTION_CLIENT);
    g_uri_unref(uri);
    // The unary plus turns the lambda into a plain function pointer, which G_CALLBACK can cast;
    // this works only without captures, so the pair travels as user data. The bytes carry no
    // terminating zero, hence the string built by length.
    g_signal_connect(client, "message", G_CALLBACK(+[](SoupWebsocketConnection*, gint, GBytes* b, gpointer self) {
                       gsize n = 0;
                       auto* p = static_cast<const char*>(g_bytes_get_data(b, &n));
                       static_cast<WsPair*>(self)->received.push_back(nlohmann::json::parse(std::string(p, n)));
                     }),
                     this);
    g_signal_connect(
        client, "closed",
        G_CALLBACK(+[](SoupWebsocketConnection*, gpointer self) { static_cast<WsPair*>(self)->closed = true; }), this);
  }
  ~WsPair() {
    // Disconnected before the references go: should anything else keep the client alive, its
    // handlers would otherwise write into a destroyed pair.
    g_signal_handlers_disconnect_by_data(client, this);
    g_object_unref(client);
    g_object_unref(server);
  }
  // Passes ownership up step by step: the socket takes over fd, the stream holds the socket and
  // the connection holds the stream. Each local reference is dropped once the next object has its
  // own, so releasing the connection can release the rest.
  static SoupWebsocketConnection* make(int fd, GUri* uri, SoupWebsocketConnectionType type) {
    GSocket* sock = g_socket_new_from_fd(fd, nullptr);
    GSocketConnection* io = g_socket_connection_factory_create_connection(sock);
    g_object_unref(sock);
    auto* c = soup_websocket_connection_new(G_IO_STREAM(io), uri, type, nullptr, nullptr, nullptr);
    g_object_unref(io);
    return c;
  }
  std::vector<double> progresses() const {
    std::vector<double> out;
    for (const auto& m : received) out.push_back(m["progress"].get<double>());
    return out;
  }
};

// Polls without blocking, with a 1 ms pause per round, so it gives up after roughly five seconds.
// It doesn't report a timeout, so the caller has to check the result itself.
void iterate_until(GMainContext* ctx, const std::function<bool()>& done) {
  for (int i = 0; i < 5000 && !done(); ++i) g_main_context_iteration(ctx, FALSE), g_usleep(1000);
}

// A worker's posts wait on the loop while the stored progress lags or leads them; a
// subscriber joining then opens with the newest post and sees the job's progress only go on.
TEST(ProgressHub, SubscriberJoiningBehindQueuedPostsOpensWithTheNewest) {
  GMainContext* ctx = g_main_context_new();
  // Makes ctx this thread's default, so that the connections created below attach their sources to
  // it. Nothing on it runs until the test iterates it.
  g_main_context_push_thread_default(ctx);
  {
    qv::ProgressHub hub(ctx);
    auto from_worker = [&](double p, const char* m, bool final) {
      // The post comes from another thread, and the immediate join keeps the posts in order and
      // the captured references valid.
      std::thread([&] { hub.post("j", p, m, final); }).join();
    };
    from_worker(0, "Starting", false);
    from_worker(0.2, "Decoding audio", false);
    from_worker(0.4, "Transcribing", false);
    WsPair first;
    hub.subscribe("j", first.server, 0.2, "Decoding audio");  // the database, a little behind
    from_worker(0.6, "Identifying speakers", false);
    iterate_until(ctx, [&] { return first.received.size() >= 2; });
    // The three posts queued before the subscription lead to one opening message, 0.4. The stored
    // 0.2 is not sent, nor are the older posts replayed after it.
    EXPECT_EQ(first.progresses(), (std::vector<double>{0.4, 0.6}));
    EXPECT_EQ(first.received[0]["message"], "Transcribing");

    // Joining once nothing is queued: the last message, not an older stored one.
    WsPair second;
    hub.subscribe("j", second.server, 0.4, "Transcribing");
    // The final post must reach both subscribers, close their sockets and leave the hub without
    // subscribers for this job.
    from_worker(1, "Complete", true);
    iterate_until(ctx, [&] { return first.closed && second.closed; });
    EXPECT_EQ(first.progresses(), (std::vector<double>{0.4, 0.6, 1}));
    EXPECT_EQ(second.progresses(), (std::vector<double>{0.6, 1}));
    EXPECT_TRUE(first.closed && second.closed);
    EXPECT_EQ(hub.subscriber_count("j"), 0u);

    // A job that never posted opens with its stored state.
    WsPair queued;
    hub.subscribe("q", queued.server, 0, "Queued");
    iterate_until(ctx, [&] { return !queued.received.empty(); });
    ASSERT_EQ(queued.received.size(), 1u);
    EXPECT_EQ(queued.received[0]["message"], "Queued");
  }
  // Runs what is still pending once the hub and the pairs are gone. The context must outlive them,
  // and it is popped on the thread that pushed it before its reference is dropped.
  while (g_main_context_iteration(ctx, FALSE)) {
  }
  g_main_context_pop_thread_default(ctx);
  g_main_context_unref(ctx);
}

}  // namespace
