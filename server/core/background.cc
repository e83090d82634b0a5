/*
 * Starts each piece of work on its own thread and keeps the handle until join() waits for it.
 * stop() raises the shared flag before joining, so work that watches it can end early.
 */
#include "core/background.hh"

#include <cstdio>
#include <exception>

namespace qv {

void Background::run(std::function<void()> f) {
  std::lock_guard l(mu_);
  // An exception leaving the thread would end the whole server.
  threads_.emplace_back([f = std::move(f)] {
    try {
      f();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "quorvane-server: background work: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "quorvane-server: background work: unknown error\n");
    }
  });
}

void Background::join() {
  std::vector<std::thread> threads;
  {
    // The lock covers only the swap, so work being waited for can still call run() without a
    // deadlock.
    std::lock_guard l(mu_);
    threads.swap(threads_);
  }
  for (auto& t : threads)
    if (t.joinable()) t.join();
}

void Background::stop() {
  stopping_ = true;
  join();
}

}  // namespace qv
