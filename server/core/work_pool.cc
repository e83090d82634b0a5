#include "core/work_pool.hh"

#include <malloc.h>
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>

namespace qv {
namespace {

thread_local WorkPool* t_current = nullptr;

void run_logged(const std::string& pool, const std::function<void()>& task) {
  try {
    task();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorvane-server: %s: %s\n", pool.c_str(), e.what());
  } catch (...) {
    std::fprintf(stderr, "quorvane-server: %s: unknown error\n", pool.c_str());
  }
}

}  // namespace

WorkPool::WorkPool(Options options) : options_(std::move(options)) {
  if (options_.threads < 1) options_.threads = 1;
  for (size_t i = 0; i < options_.threads; ++i)
    threads_.emplace_back([this] {
      // Named for profiles and debuggers (at most 15 characters).
      pthread_setname_np(pthread_self(), options_.name.substr(0, 15).c_str());
      loop();
    });
}

WorkPool::~WorkPool() { stop(); }

void WorkPool::post(std::function<void()> task) {
  {
    std::lock_guard l(mu_);
    if (!stopping_) {
      queue_.push_back(std::move(task));
      cv_.notify_one();
      return;
    }
  }
  run_logged(options_.name, task);
}

void WorkPool::post_first(std::function<void()> task) {
  std::lock_guard l(mu_);
  queue_.push_front(std::move(task));
  cv_.notify_one();
}

size_t WorkPool::queued() {
  std::lock_guard l(mu_);
  return queue_.size();
}

void WorkPool::stop() {
  {
    std::lock_guard l(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
}

WorkPool* WorkPool::current() { return t_current; }

void WorkPool::loop() {
  t_current = this;
  std::unique_lock l(mu_);
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) return;
      if (worked_ && running_ == 0 && options_.when_idle) {
        // The first thread to find the pool idle waits out the while, then runs the idle step.
        bool woken = cv_.wait_for(l, options_.idle_after, [&] { return stopping_ || !queue_.empty(); });
        if (!woken && worked_ && running_ == 0) {
          worked_ = false;
          l.unlock();
          run_logged(options_.name, options_.when_idle);
          l.lock();
        }
      } else {
        cv_.wait(l);
      }
      continue;
    }
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    l.unlock();
    run_logged(options_.name, task);
    task = nullptr;  // what it holds goes before the lock is taken again
    l.lock();
    --running_;
    worked_ = true;
    if (running_ == 0 && queue_.empty()) cv_.notify_one();  // someone starts the idle while
  }
}

void run_all(const std::vector<std::function<void()>>& tasks) {
  if (tasks.empty()) return;
  // Shared with the helpers, which may start only after every task has been taken (and the
  // caller has returned): they then find nothing left and touch nothing else.
  struct Shared {
    const std::vector<std::function<void()>>* tasks;
    size_t count;
    std::atomic<size_t> next{0};
    std::mutex mu;
    std::condition_variable cv;
    size_t done = 0;
    std::exception_ptr failure;

    void work() {
      for (size_t i; (i = next.fetch_add(1)) < count;) run(i);
    }
    void run(size_t i) {
      std::exception_ptr e;
      try {
        (*tasks)[i]();
      } catch (...) {
        e = std::current_exception();
      }
      std::lock_guard l(mu);
      if (e && !failure) failure = e;
      if (++done == count) cv.notify_all();
    }
  };
  auto shared = std::make_shared<Shared>();
  shared->tasks = &tasks;
  shared->count = tasks.size();
  shared->next = 1;  // the first is the caller's
  if (WorkPool* pool = WorkPool::current())
    for (size_t i = 1; i < tasks.size() && i < pool->size(); ++i) pool->post_first([shared] { shared->work(); });
  shared->run(0);
  shared->work();
  std::unique_lock l(shared->mu);
  shared->cv.wait(l, [&] { return shared->done == shared->count; });
  if (shared->failure) std::rethrow_exception(shared->failure);
}

void give_back_memory() { malloc_trim(0); }

}  // namespace qv
