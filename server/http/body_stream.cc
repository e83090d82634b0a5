/*
 * Ties a sink to a libsoup message, feeds it the body chunk by chunk and lets the request be
 * refused before or during that. stream_to stores a Streaming record on the message, and the chunk
 * handler, refuse_now and streamed_body all work on that one record. Its writing flag tells
 * refuse_now that it was called from inside a write, in which case the refusal waits for the main
 * loop.
 */
#include "http/body_stream.hh"

#include "http/util.hh"

namespace qv {
namespace {

const char* kStreamKey = "qv-body-stream";

// The record can outlast its sink: after a refusal sink is null, and chunks that still arrive are
// dropped.
struct Streaming {
  std::unique_ptr<BodySink> sink;
  bool writing = false;
};

Streaming* streaming(SoupServerMessage* msg) {
  return static_cast<Streaming*>(g_object_get_data(G_OBJECT(msg), kStreamKey));
}

void refuse_at_once(SoupServerMessage* msg, int status, const std::string& detail) {
  auto* req = soup_server_message_get_request_headers(msg);
  // A client that waits for the go-ahead has not been told to send its body yet, so an ordinary
  // answer will do.
  if (soup_message_headers_get_expectations(req) & SOUP_EXPECTATION_CONTINUE) {
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Connection", "close");
    respond_error(msg, status, detail);
    return;
  }
  // A taken-over message may outlive its connection: whatever the sink holds goes now.
  if (Streaming* s = streaming(msg)) s->sink.reset();
  answer_now_and_close(msg, status, detail);
}

// Holds its own reference to the message, released by the source's destroy callback even if the
// idle callback never runs.
struct Refusal {
  SoupServerMessage* msg;
  int status;
  std::string detail;
};

}  // namespace

std::string IncomingBody::header(const char* name) const {
  const char* v = soup_message_headers_get_one(soup_server_message_get_request_headers(msg_), name);
  return v ? v : "";
}

std::optional<std::string> IncomingBody::content_type_param(const char* type, const char* param) const {
  GHashTable* params = nullptr;
  const char* ctype = soup_message_headers_get_content_type(soup_server_message_get_request_headers(msg_), &params);
  std::optional<std::string> out;
  // The value belongs to the params table, so it is copied into out before the table is released.
  if (ctype && g_ascii_strcasecmp(ctype, type) == 0 && params)
    if (auto* v = static_cast<const char*>(g_hash_table_lookup(params, param))) out = v;
  if (params) g_hash_table_unref(params);
  return out;
}

std::optional<uint64_t> IncomingBody::declared_length() const {
  auto* req = soup_server_message_get_request_headers(msg_);
  // A chunked body announces no length and gives nullopt.
  if (soup_message_headers_get_encoding(req) != SOUP_ENCODING_CONTENT_LENGTH) return std::nullopt;
  return uint64_t(soup_message_headers_get_content_length(req));
}

void IncomingBody::refuse(int status, const std::string& detail) { set_early_error(msg_, status, detail); }

void IncomingBody::refuse_now(int status, const std::string& detail) {
  Streaming* s = streaming(msg_);
  // Outside a write nothing is using the sink, so it can be dropped at once.
  if (!s || !s->writing) return refuse_at_once(msg_, status, detail);
  // The connection cannot be taken over from inside its own read: from an idle callback, unless
  // the request is answered or its sink gone by then.
  GSource* idle = g_idle_source_new();
  g_source_set_callback(
      idle,
      [](gpointer p) -> gboolean {
        auto* r = static_cast<Refusal*>(p);
        Streaming* s = streaming(r->msg);
        // Checked again because the loop may have run other work since the refusal was asked for.
        if (s && s->sink && soup_server_message_get_status(r->msg) == 0) refuse_at_once(r->msg, r->status, r->detail);
        return G_SOURCE_REMOVE;
      },
      new Refusal{SOUP_SERVER_MESSAGE(g_object_ref(msg_)), status, detail},
      [](gpointer p) {
        auto* r = static_cast<Refusal*>(p);
        g_object_unref(r->msg);
        delete r;
      });
  g_source_attach(idle, g_main_context_get_thread_default());
  g_source_unref(idle);
}

void IncomingBody::stream_to(std::unique_ptr<BodySink> sink) {
  auto* s = new Streaming{std::move(sink)};
  // The message owns the record and deletes it, with its sink, when the message is destroyed. Call
  // this once per message, since the handler below keeps a plain pointer to the record.
  g_object_set_data_full(G_OBJECT(msg_), kStreamKey, s, [](gpointer p) { delete static_cast<Streaming*>(p); });
  // Otherwise libsoup would also gather the whole body in memory.
  soup_message_body_set_accumulate(soup_server_message_get_request_body(msg_), FALSE);
  g_signal_connect(msg_, "got-chunk", G_CALLBACK(+[](SoupServerMessage*, GBytes* chunk, gpointer data) {
                     auto* s = static_cast<Streaming*>(data);
                     if (!s->sink) return;
                     gsize len = 0;
                     auto* p = static_cast<const char*>(g_bytes_get_data(chunk, &len));
                     // Set around the write so that a sink calling refuse_now is not destroyed
                     // while its own method runs.
                     s->writing = true;
                     s->sink->write(std::string_view(p, len));
                     s->writing = false;
                   }),
                   s);
}

// The pointer is borrowed, and null if the body was not streamed or the sink was dropped.
BodySink* streamed_body(SoupServerMessage* msg) {
  Streaming* s = streaming(msg);
  return s ? s->sink.get() : nullptr;
}

}  // namespace qv
