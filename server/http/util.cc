/*
 * Builds answers on libsoup messages and decodes request paths and query strings. JSON answers
 * funnel through set_body, which replaces whatever the body held. A refusal found early takes one
 * of two routes: it is stored on the message for the request handler to send later, or it is
 * written straight to the stolen connection, which is then drained and closed asynchronously.
 * State that must outlast a call hangs on the message as GObject data or sits in a heap-allocated
 * Drain that frees itself when its last read ends.
 */
#include "http/util.hh"

namespace qv {

void set_body(SoupServerMessage* msg, const char* content_type, const std::string& body) {
  // set_response appends to whatever body the message already holds.
  soup_message_body_truncate(soup_server_message_get_response_body(msg));
  // Copied because callers may pass a temporary, as respond_json does with its dumped string.
  soup_server_message_set_response(msg, content_type, SOUP_MEMORY_COPY, body.data(), body.size());
}

void respond_json(SoupServerMessage* msg, int status, const json& body) {
  soup_server_message_set_status(msg, status, nullptr);
  // The replace handler substitutes U+FFFD for invalid UTF-8, where the default would throw;
  // details can echo raw header text such as Host or Origin.
  set_body(msg, "application/json", body.dump(-1, ' ', false, json::error_handler_t::replace));
}

void respond_error(SoupServerMessage* msg, int status, const std::string& detail) {
  respond_json(msg, status, json{{"detail", detail}});
}

void set_working(SoupServerMessage* msg, bool working) {
  // Zero becomes a null pointer, so a cleared flag and one that was never set read the same in
  // is_working.
  g_object_set_data(G_OBJECT(msg), "qv-working", GINT_TO_POINTER(working ? 1 : 0));
}

bool is_working(SoupServerMessage* msg) { return g_object_get_data(G_OBJECT(msg), "qv-working") != nullptr; }

void set_early_error(SoupServerMessage* msg, int status, const std::string& detail) {
  // libsoup does not skip an unread body when a status is set this early, so the body is
  // drained (without keeping it) first.
  soup_message_body_set_accumulate(soup_server_message_get_request_body(msg), FALSE);
  // The message owns the pair: it is deleted with the message, or when a later refusal replaces it
  // under the same key.
  g_object_set_data_full(G_OBJECT(msg), "qv-early-error", new std::pair<int, std::string>(status, detail),
                         [](gpointer p) { delete static_cast<std::pair<int, std::string>*>(p); });
}

namespace {

// After an early answer the client may still be sending. Closing at once would reset the
// connection and could destroy the answer before the client reads it, so the sending side is
// shut and whatever still arrives is read and dropped, for a bounded time.
struct Drain {
  // Owned here, along with cancel; drain_done releases both.
  GIOStream* io;
  GCancellable* cancel;
  // Source id of the time limit, or 0 once it has fired and there is nothing left to destroy.
  guint timer;
  char buf[65536];
};

void drain_done(Drain* d) {
  if (d->timer) {
    // Looked up in this thread's context because g_source_remove searches only the global default
    // one, and the message may belong to another loop.
    if (GSource* t = g_main_context_find_source_by_id(g_main_context_get_thread_default(), d->timer))
      g_source_destroy(t);
  }
  g_io_stream_close(d->io, nullptr, nullptr);
  g_object_unref(d->io);
  g_object_unref(d->cancel);
  delete d;
}

void drain_read(GObject* src, GAsyncResult* res, gpointer data) {
  auto* d = static_cast<Drain*>(data);
  gssize n = g_input_stream_read_finish(G_INPUT_STREAM(src), res, nullptr);
  // Zero is the client's end of stream; a negative count is an error or the timer's cancellation.
  // Each of them ends the drain, so drain_done runs once.
  if (n <= 0) return drain_done(d);
  // Started only after the previous read has finished, so buf and d have a single pending user.
  g_input_stream_read_async(G_INPUT_STREAM(src), d->buf, sizeof d->buf, G_PRIORITY_LOW, d->cancel, drain_read, d);
}

void linger_and_close(GIOStream* io, GSocket* sock) {
  if (sock) {
    // Shuts only the writing half: the client sees the answer end while its own data can still be
    // read.
    g_socket_shutdown(sock, FALSE, TRUE, nullptr);
    g_object_unref(sock);
  }
  auto* d = new Drain{io, g_cancellable_new(), 0, {}};
  GSource* t = g_timeout_source_new_seconds(30);
  g_source_set_callback(
      t,
      [](gpointer p) -> gboolean {
        auto* d = static_cast<Drain*>(p);
        d->timer = 0;
        g_cancellable_cancel(d->cancel);  // the pending read then ends the drain
        return G_SOURCE_REMOVE;
      },
      d, nullptr);
  // Attached to the context the reads complete on, so timer and reads never run concurrently on
  // the same Drain.
  d->timer = g_source_attach(t, g_main_context_get_thread_default());
  g_source_unref(t);
  g_input_stream_read_async(g_io_stream_get_input_stream(io), d->buf, sizeof d->buf, G_PRIORITY_LOW, d->cancel,
                            drain_read, d);
}

}  // namespace

void answer_now_and_close(SoupServerMessage* msg, int status, const std::string& detail) {
  GSocket* sock = soup_server_message_get_socket(msg);
  // Keeps the socket alive past the steal; linger_and_close, or the fallback below, drops this
  // reference.
  if (sock) g_object_ref(sock);
  GIOStream* io = soup_server_message_steal_connection(msg);
  if (!io) {
    if (sock) g_object_unref(sock);
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Connection", "close");
    set_early_error(msg, status, detail);
    return;
  }
  // Serialized before the head because Content-Length needs its size in bytes: {"detail":"Bad
  // request"} gives 24.
  std::string body = json{{"detail", detail}}.dump(-1, ' ', false, json::error_handler_t::replace);
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + soup_status_get_phrase(status) +
                     "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                     "\r\nConnection: close\r\n";
  auto* resp = soup_server_message_get_response_headers(msg);
  // libsoup no longer writes this response, so a CORS header already set on the message has to be
  // carried over by hand.
  if (const char* acao = soup_message_headers_get_one(resp, "Access-Control-Allow-Origin"))
    text += std::string("Access-Control-Allow-Origin: ") + acao + "\r\nVary: Origin\r\n";
  text += "\r\n" + body;
  GOutputStream* out = g_io_stream_get_output_stream(io);
  // The result is ignored: whether or not the write succeeds, the connection is drained and closed
  // next.
  g_output_stream_write_all(out, text.data(), text.size(), nullptr, nullptr, nullptr);
  linger_and_close(io, sock);
}

const std::pair<int, std::string>* early_error(SoupServerMessage* msg) {
  return static_cast<std::pair<int, std::string>*>(g_object_get_data(G_OBJECT(msg), "qv-early-error"));
}

std::optional<std::string> percent_decode(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    // Both digits must exist: "%4" has size 2, so 0 + 2 >= 2 rejects it, while "%41" passes and
    // yields 4 * 16 + 1 = 65, "A".
    if (i + 2 >= s.size()) return std::nullopt;
    int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    char c = static_cast<char>(hi * 16 + lo);
    if (c == '\0') return std::nullopt;
    out.push_back(c);
    // Skips the two digits. Output is not scanned again, so "%2541" becomes "%41" and not "A".
    i += 2;
  }
  return out;
}

// Splits before decoding, so an encoded slash stays inside its segment: "/a%2Fb//c/" gives "a/b"
// and "c". An empty path or "/" gives an empty list, not nullopt.
std::optional<std::vector<std::string>> split_path(const std::string& raw_path) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos <= raw_path.size()) {
    size_t slash = raw_path.find('/', pos);
    std::string seg = raw_path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    if (!seg.empty()) {
      auto dec = percent_decode(seg);
      if (!dec) return std::nullopt;
      out.push_back(std::move(*dec));
    }
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> decode_query(const char* q) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!q) return out;
  // Decoded here rather than by libsoup's form decoder, which ends a value at an encoded NUL
  // and so would hand on a shortened text; this keeps every byte for the caller to judge.
  auto decode = [](std::string_view v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
      // A malformed escape is kept literally, unlike in percent_decode: "%zz" stays "%zz", and
      // "%4" at the end stays "%4".
      int hi = v[i] == '%' && i + 2 < v.size() ? g_ascii_xdigit_value(v[i + 1]) : -1;
      int lo = hi >= 0 ? g_ascii_xdigit_value(v[i + 2]) : -1;
      if (lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
      } else {
        out.push_back(v[i] == '+' ? ' ' : v[i]);
      }
    }
    return out;
  };
  std::string_view rest(q);
  while (!rest.empty()) {
    size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    // A trailing "&" leaves rest empty and adds no pair, but "a&&b" yields an empty pair in the
    // middle.
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    size_t eq = pair.find('=');
    // Splits at the first "=" and decodes afterwards, so "a=1&b&c=x%3Dy" gives (a, 1), (b, empty)
    // and (c, x=y). Repeated names are all kept.
    out.emplace_back(decode(pair.substr(0, eq)),
                     eq == std::string_view::npos ? std::string() : decode(pair.substr(eq + 1)));
  }
  return out;
}

}  // namespace qv
