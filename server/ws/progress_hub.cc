/*
 * Numbers each progress post, remembers the newest one per job, and sends it to the job's
 * WebSocket subscribers on the loop each connection belongs to. A post is stored first and then
 * handed to the loops, where deliver picks out the subscribers living there. A new subscriber is
 * opened from the remembered post, or from the stored state if there is none, and its number tells
 * deliver which queued posts to skip. The remembered posts and the subscriber lists have separate
 * locks, and neither is held while a message is sent.
 */
#include "ws/progress_hub.hh"

#include <algorithm>

#include "core/json.hh"

namespace qv {

std::string progress_message_json(double progress, const std::string& message) {
  // The replace handler swaps invalid UTF-8 in the message for a replacement character; the
  // default handler would throw here.
  return json{{"progress", progress}, {"message", message}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

ProgressHub::~ProgressHub() {
  for (auto& [id, list] : subs_)
    for (auto& s : list) {
      // The handler carries a raw pointer to this hub, so it must go before the hub does, as the
      // connection may live on through other references.
      g_signal_handler_disconnect(s.conn, s.closed_handler);
      g_object_unref(s.conn);
    }
  for (GMainContext* c : loops_) g_main_context_unref(c);
}

namespace {
struct Posted {
  std::weak_ptr<int> alive;
  ProgressHub* hub;
  GMainContext* ctx;
  std::string job_id;
  uint64_t seq;
  std::string text;
  bool final;
};
}  // namespace

void ProgressHub::post(const std::string& job_id, double progress, const std::string& message, bool final) {
  std::string text = progress_message_json(progress, message);
  uint64_t seq;
  {
    std::lock_guard l(latest_mu_);
    // Number and text change under one lock, so of two racing posts the one with the higher number
    // is the one that stays in latest_.
    seq = ++next_seq_;
    latest_[job_id] = Latest{seq, text, final};
  }
  // Every loop is told, not only those with subscribers now: one may be subscribing meanwhile.
  std::vector<GMainContext*> loops{ctx_};
  {
    std::lock_guard l(subs_mu_);
    loops.insert(loops.end(), loops_.begin(), loops_.end());
  }
  for (GMainContext* loop : loops) {
    auto* p = new Posted{alive_, this, loop, job_id, seq, text, final};
    // GLib may run the callback right here when this thread can own the loop, so post must hold
    // neither lock at this point, as deliver takes both. The last argument frees the Posted after
    // the call.
    g_main_context_invoke_full(
        loop, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* p = static_cast<Posted*>(data);
          if (p->alive.expired()) return G_SOURCE_REMOVE;
          p->hub->deliver(p->ctx, p->job_id, p->seq, p->text, p->final);
          return G_SOURCE_REMOVE;
        },
        p, [](gpointer data) { delete static_cast<Posted*>(data); });
  }
}

void ProgressHub::deliver(GMainContext* ctx, const std::string& job_id, uint64_t seq, const std::string& text,
                          bool final) {
  if (final && ctx == ctx_) {
    std::lock_guard l(latest_mu_);
    // A newer post for the same job stays: if the final post was number 7 and number 8 has come in
    // since, the entry holds 8 and is kept.
    if (auto it = latest_.find(job_id); it != latest_.end() && it->second.seq <= seq) latest_.erase(it);
  }
  // Taken out under the lock, sent to outside it: closing a connection re-enters on_closed.
  std::vector<Sub> list;
  {
    std::lock_guard l(subs_mu_);
    auto it = subs_.find(job_id);
    if (it == subs_.end()) return;
    auto& all = it->second;
    for (const auto& s : all)
      if (s.ctx == ctx) list.push_back(s);
    if (final) {
      // Removing the entries here hands their connection references to the local list, which
      // releases them below.
      std::erase_if(all, [&](const Sub& s) { return s.ctx == ctx; });
      if (all.empty()) subs_.erase(it);
    }
  }
  for (auto& s : list) {
    // A subscriber opened with post 5 has seen = 5, so queued posts 4 and 5 are skipped and 6 is
    // sent.
    if (seq > s.seen && soup_websocket_connection_get_state(s.conn) == SOUP_WEBSOCKET_STATE_OPEN)
      soup_websocket_connection_send_text(s.conn, text.c_str());
    if (final) {
      g_signal_handler_disconnect(s.conn, s.closed_handler);
      if (soup_websocket_connection_get_state(s.conn) == SOUP_WEBSOCKET_STATE_OPEN)
        soup_websocket_connection_close(s.conn, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
      g_object_unref(s.conn);
    }
  }
}

void ProgressHub::subscribe(const std::string& job_id, SoupWebsocketConnection* conn, double stored_progress,
                            const std::string& stored_message) {
  // The stored state is written after the post, so posts still queued on the loop can be
  // older than it; opening with the newest post and skipping those keeps the order.
  uint64_t seen = 0;
  std::string opening;
  bool ended = false;
  {
    std::lock_guard l(latest_mu_);
    if (auto it = latest_.find(job_id); it != latest_.end()) {
      seen = it->second.seq;
      opening = it->second.text;
      ended = it->second.final;
    }
  }
  // The job's last message may already have been delivered on this loop, before this subscriber.
  if (ended) {
    soup_websocket_connection_send_text(conn, opening.c_str());
    soup_websocket_connection_close(conn, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
    return;
  }
  if (opening.empty()) opening = progress_message_json(stored_progress, stored_message);
  GMainContext* here = g_main_context_ref_thread_default();
  g_object_ref(conn);
  g_object_set_data_full(G_OBJECT(conn), "qv-job-id", g_strdup(job_id.c_str()), g_free);
  gulong h = g_signal_connect(conn, "closed", G_CALLBACK(on_closed), this);
  {
    std::lock_guard l(subs_mu_);
    // ctx_ is left out because post adds it itself; listing a loop twice would deliver each
    // message twice there.
    if (here != ctx_ && std::find(loops_.begin(), loops_.end(), here) == loops_.end())
      loops_.push_back(g_main_context_ref(here));
    subs_[job_id].push_back(Sub{conn, here, h, seen});
  }
  g_main_context_unref(here);
  soup_websocket_connection_send_text(conn, opening.c_str());
}

void ProgressHub::on_closed(SoupWebsocketConnection* conn, gpointer self) {
  auto* hub = static_cast<ProgressHub*>(self);
  auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(conn), "qv-job-id"));
  if (!id) return;
  gulong handler = 0;
  {
    std::lock_guard l(hub->subs_mu_);
    auto it = hub->subs_.find(id);
    if (it == hub->subs_.end()) return;
    auto& list = it->second;
    auto pos = std::find_if(list.begin(), list.end(), [&](const Sub& s) { return s.conn == conn; });
    // No entry means deliver has already taken this subscriber out and releases its reference
    // itself.
    if (pos == list.end()) return;
    handler = pos->closed_handler;
    list.erase(pos);
    if (list.empty()) hub->subs_.erase(it);
  }
  g_signal_handler_disconnect(conn, handler);
  g_object_unref(conn);
}

void ProgressHub::send_final(SoupWebsocketConnection* conn, double progress, const std::string& message) {
  std::string text = progress_message_json(progress, message);
  soup_websocket_connection_send_text(conn, text.c_str());
  soup_websocket_connection_close(conn, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
}

size_t ProgressHub::subscriber_count(const std::string& job_id) const {
  std::lock_guard l(subs_mu_);
  auto it = subs_.find(job_id);
  return it == subs_.end() ? 0 : it->second.size();
}

}  // namespace qv
