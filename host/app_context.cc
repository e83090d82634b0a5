/*
 * Assembles the settings the window is made from and refuses to do so when the folders or the
 * start page are unusable. Separately, it runs a piece of work on a thread with a chosen stack
 * size and turns thread errors and exceptions into a StartupResult.
 */
#include "app_context.hh"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <stdexcept>

#include "asset_scheme.hh"

namespace quorvane {
namespace {

// Each pixel is four bytes, R, G, B and full alpha: 0x4F46E5 becomes 4F 46 E5 FF. The cast comes
// first so that the product is computed in size_t.
std::vector<std::uint8_t> solid_icon(int size, std::uint32_t rgb) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * size * 4);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = (rgb >> 16) & 0xFF;
    pixels[i + 1] = (rgb >> 8) & 0xFF;
    pixels[i + 2] = rgb & 0xFF;
    pixels[i + 3] = 0xFF;
  }
  return pixels;
}

// Lives on the stack of run_on_large_stack. The thread writes the outcome and the caller reads it
// only after joining, so no lock is needed.
struct ThreadJob {
  const std::function<void()>* work;
  std::string error;
  bool failed = false;
};

// An exception leaving a thread's entry function would end the process, so it is recorded in the
// job instead.
void* thread_main(void* arg) {
  auto* job = static_cast<ThreadJob*>(arg);
  try {
    (*job->work)();
  } catch (const std::exception& e) {
    job->failed = true;
    job->error = e.what();
  } catch (...) {
    job->failed = true;
    job->error = "unknown error";
  }
  return nullptr;
}

}  // namespace

AppContext build_app_context(const std::string& user_data_dir, const std::string& user_cache_dir,
                             std::span<const Asset> assets) {
  if (user_data_dir.empty() || user_cache_dir.empty()) {
    throw std::runtime_error("no per-user data directory");
  }
  const Asset* start = resolve_asset(assets, "index.html");
  // The path is compared because resolve_asset also tries longer names such as "index.html.html".
  // The trial decompression makes a damaged page fail here rather than at the first request.
  if (!start || std::string_view(start->path) != "/index.html" || !decompress_asset(*start)) {
    throw std::runtime_error("the embedded assets hold no readable start page");
  }
  AppContext ctx;
  ctx.identity = {kProductName, kVersion, kAppId, 32, solid_icon(32, 0x4F46E5)};
  ctx.window = {"main", kProductName, 1200, 800, 800, 600, true, true};
  ctx.storage = {user_data_dir + "/" + kAppId, user_cache_dir + "/" + kAppId};
  // Only a view of the table is kept, so the table must outlive the context.
  ctx.assets = assets;
  ctx.start_uri = kStartUri;
  return ctx;
}

StartupResult run_on_large_stack(const std::function<void()>& work, std::size_t stack_size) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) {
    return {StartupStatus::thread_not_created, std::strerror(rc)};
  }
  ThreadJob job{&work, {}, false};
  pthread_t thread;
  // The pthread calls return their error code instead of setting errno, hence strerror(rc).
  int rc = pthread_attr_setstacksize(&attr, stack_size);
  if (rc == 0) rc = pthread_create(&thread, &attr, thread_main, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return {StartupStatus::thread_not_created, std::strerror(rc)};
  // The job and the caller's work are borrowed by the thread, so this function must not return
  // before the thread has ended.
  pthread_join(thread, nullptr);
  if (job.failed) return {StartupStatus::work_failed, job.error};
  return {StartupStatus::ok, {}};
}

}  // namespace quorvane
