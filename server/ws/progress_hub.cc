#include "ws/progress_hub.hh"

#include <algorithm>

#include "http/util.hh"

namespace qv {

std::string progress_message_json(double progress, const std::string& message) {
  return json{{"progress", progress}, {"message", message}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

ProgressHub::~ProgressHub() {
  for (auto& [id, list] : subs_)
    for (auto& s : list) {
      g_signal_handler_disconnect(s.conn, s.closed_handler);
      g_object_unref(s.conn);
    }
}

namespace {
struct Posted {
  std::weak_ptr<int> alive;
  ProgressHub* hub;
  std::string job_id;
  double progress;
  std::string message;
  bool final;
};
}  // namespace

void ProgressHub::post(const std::string& job_id, double progress, const std::string& message, bool final) {
  {
    std::lock_guard l(pending_mu_);
    ++pending_[job_id];
  }
  auto* p = new Posted{alive_, this, job_id, progress, message, final};
  g_main_context_invoke_full(
      ctx_, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* p = static_cast<Posted*>(data);
        if (p->alive.expired()) return G_SOURCE_REMOVE;
        p->hub->deliver(p->job_id, p->progress, p->message, p->final);
        return G_SOURCE_REMOVE;
      },
      p, [](gpointer data) { delete static_cast<Posted*>(data); });
}

void ProgressHub::deliver(const std::string& job_id, double progress, const std::string& message, bool final) {
  {
    std::lock_guard l(pending_mu_);
    if (auto p = pending_.find(job_id); p != pending_.end() && --p->second <= 0) pending_.erase(p);
  }
  std::string text = progress_message_json(progress, message);
  if (final) last_.erase(job_id);
  else last_[job_id] = text;
  auto it = subs_.find(job_id);
  if (it == subs_.end()) return;
  // Copy: closing a connection below re-enters on_closed, which edits the list.
  std::vector<Sub> list = it->second;
  if (final) subs_.erase(it);
  for (auto& s : list) {
    if (soup_websocket_connection_get_state(s.conn) == SOUP_WEBSOCKET_STATE_OPEN)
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
  g_object_ref(conn);
  g_object_set_data_full(G_OBJECT(conn), "qv-job-id", g_strdup(job_id.c_str()), g_free);
  gulong h = g_signal_connect(conn, "closed", G_CALLBACK(on_closed), this);
  subs_[job_id].push_back(Sub{conn, h});
  // The stored state is written after the post, so with posts still queued it can be ahead of
  // them; opening with it would make the next messages go backwards.
  std::string opening;
  if (auto it = last_.find(job_id); it != last_.end()) {
    opening = it->second;
  } else {
    std::lock_guard l(pending_mu_);
    if (!pending_.count(job_id)) opening = progress_message_json(stored_progress, stored_message);
  }
  if (!opening.empty()) soup_websocket_connection_send_text(conn, opening.c_str());
}

void ProgressHub::on_closed(SoupWebsocketConnection* conn, gpointer self) {
  auto* hub = static_cast<ProgressHub*>(self);
  auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(conn), "qv-job-id"));
  if (!id) return;
  auto it = hub->subs_.find(id);
  if (it == hub->subs_.end()) return;
  auto& list = it->second;
  auto pos = std::find_if(list.begin(), list.end(), [&](const Sub& s) { return s.conn == conn; });
  if (pos == list.end()) return;
  g_signal_handler_disconnect(conn, pos->closed_handler);
  list.erase(pos);
  if (list.empty()) hub->subs_.erase(it);
  g_object_unref(conn);
}

void ProgressHub::send_final(SoupWebsocketConnection* conn, double progress, const std::string& message) {
  std::string text = progress_message_json(progress, message);
  soup_websocket_connection_send_text(conn, text.c_str());
  soup_websocket_connection_close(conn, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
}

size_t ProgressHub::subscriber_count(const std::string& job_id) const {
  auto it = subs_.find(job_id);
  return it == subs_.end() ? 0 : it->second.size();
}

}  // namespace qv
