// A fixed set of threads for work too slow for the server's loop. Tasks run in the order posted;
// the helpers of a task that spreads itself (run_all) go before them. Nothing a task throws
// leaves its thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qv {

class WorkPool {
 public:
  struct Options {
    size_t threads = 1;
    std::string name;  // for the log
    // Runs once on a pool thread when the pool has been idle this long after some work.
    std::function<void()> when_idle = {};
    std::chrono::milliseconds idle_after = std::chrono::seconds(2);
  };
  explicit WorkPool(Options options);
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  void post(std::function<void()> task);
  // Runs what was posted, then ends the threads. A task posted afterwards runs on the caller.
  void stop();
  size_t size() const { return options_.threads; }
  // Tasks waiting for a thread.
  size_t queued();

  // The pool whose thread the caller runs on, if any.
  static WorkPool* current();

 private:
  friend void run_all(const std::vector<std::function<void()>>& tasks);
  void post_first(std::function<void()> task);
  void loop();

  Options options_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  size_t running_ = 0;
  bool worked_ = false;  // since when_idle last ran
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Runs every task and returns once all are done: the first on the calling thread, the others
// there too and, when that is a pool's thread, on any of that pool's threads that fall free
// meanwhile, so that work spread this way never takes more threads than its pool has. The first
// exception a task throws is rethrown here (after every task has run).
void run_all(const std::vector<std::function<void()>>& tasks);

// Asks the allocator to hand memory that is free back to the system.
void give_back_memory();

}  // namespace qv
