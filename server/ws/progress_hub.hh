// Live progress of running jobs, fanned out to WebSocket subscribers. Workers call post() from
// any thread; a subscriber is sent its messages on the loop that accepted its connection (the
// server answers on several), and subscribe() runs there.
#pragma once

#include <libsoup/soup.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qv {

class ProgressHub {
 public:
  explicit ProgressHub(GMainContext* ctx) : ctx_(ctx) {}
  ~ProgressHub();

  // Thread-safe. final: the job has ended; subscribers get this message and are closed.
  void post(const std::string& job_id, double progress, const std::string& message, bool final);

  // On the loop of conn. Takes a reference on conn and sends it the job's newest state: the last
  // message posted (which may still wait on the loop; the older ones still waiting are then
  // skipped for it), or the stored progress and message when nothing was posted.
  void subscribe(const std::string& job_id, SoupWebsocketConnection* conn, double stored_progress,
                 const std::string& stored_message);
  // Sends one message and closes at once (for jobs that have already ended).
  static void send_final(SoupWebsocketConnection* conn, double progress, const std::string& message);

  size_t subscriber_count(const std::string& job_id) const;

 private:
  struct Sub {
    SoupWebsocketConnection* conn;
    GMainContext* ctx;  // the loop the connection lives on
    gulong closed_handler;
    uint64_t seen;  // posts up to this number were covered by the opening message
  };
  // On the loop ctx: to the subscribers living there.
  void deliver(GMainContext* ctx, const std::string& job_id, uint64_t seq, const std::string& text, bool final);
  static void on_closed(SoupWebsocketConnection* conn, gpointer self);

  GMainContext* ctx_;
  // Messages still queued on a loop when the hub goes away check this and are dropped.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  mutable std::mutex subs_mu_;  // subs_ and loops_
  std::map<std::string, std::vector<Sub>> subs_;
  std::vector<GMainContext*> loops_;  // besides ctx_, every loop a subscriber came from (referenced)
  struct Latest {
    uint64_t seq;
    std::string text;
    bool final;
  };
  std::mutex latest_mu_;
  uint64_t next_seq_ = 0;
  std::map<std::string, Latest> latest_;  // newest post per running job, delivered or not
};

std::string progress_message_json(double progress, const std::string& message);

}  // namespace qv
