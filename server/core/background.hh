// Work on threads of its own that the server waits for when it stops (the demo's seeding).
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qv {

class Background {
 public:
  Background() = default;
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  ~Background() { join(); }

  // Runs f on a thread of its own. Nothing leaves it: an exception is logged.
  void run(std::function<void()> f);
  // Waits for every thread started so far.
  void join();
  // Asks the work to end (it watches stopping()), then waits for it.
  void stop();
  const std::atomic<bool>& stopping() const { return stopping_; }

 private:
  std::mutex mu_;
  std::vector<std::thread> threads_;
  std::atomic<bool> stopping_{false};
};

}  // namespace qv
