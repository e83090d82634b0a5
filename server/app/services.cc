/*
 * Builds the server's shared objects in the order they depend on each other. The database and the
 * hub come before the runner, whose construction already fetches JobsRepo through get and so needs
 * db_. start begins the jobs service and then the domains' own threads; stop ends those threads,
 * joins the background work and stops the runner last. The destructor calls stop before it drops
 * anything.
 */
#include "app/services.hh"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "jobs/jobs_repo.hh"
#include "jobs/jobs_service.hh"

namespace qv {

namespace fs = std::filesystem;

Services::Services(ServerOptions opts, std::unique_ptr<Pipeline> pipeline, GMainContext* ctx)
    : opts_(std::move(opts)), pipeline_(std::move(pipeline)) {
  std::error_code ec;
  fs::create_directories(opts_.data_dir, ec);
  if (ec) throw std::runtime_error("cannot create data directory " + opts_.data_dir + ": " + ec.message());
  fs::create_directories(jobs_dir(), ec);
  fs::remove_all(tmp_dir(), ec);  // half-received uploads of an earlier run
  fs::create_directories(tmp_dir(), ec);
  fs::create_directories(opts_.data_dir + "/models", ec);
  if (ec) throw std::runtime_error("cannot prepare data directory " + opts_.data_dir + ": " + ec.message());

  db_ = std::make_unique<Database>(opts_.data_dir + "/quorvane.db");
  hub_ = std::make_unique<ProgressHub>(ctx);
  // The callback looks JobsService up only when the runner calls it, so the service need not exist
  // yet while the runner is built.
  runner_ = std::make_unique<JobRunner>(
      get<JobsRepo>(), *pipeline_, *hub_, jobs_dir(), opts_.workers,
      [this](const std::string& id, const TranscriptResult& r) { get<JobsService>().finished(id, r); });
}

Services::~Services() {
  stop();
  runner_.reset();
  // order_ still holds a share of each part, so clearing the map destroys none; popping from the
  // back then drops the newest first.
  parts_.clear();
  while (!order_.empty()) order_.pop_back();
}

void Services::start() {
  get<JobsService>().start();
  for (auto& [start, stop] : lifecycle_) start();
}

void Services::stop() {
  for (auto it = lifecycle_.rbegin(); it != lifecycle_.rend(); ++it) it->second();
  for (auto& t : background_)
    if (t.joinable()) t.join();
  background_.clear();
  if (runner_) runner_->stop();
}

void Services::add_lifecycle(std::function<void()> start, std::function<void()> stop) {
  lifecycle_.emplace_back(std::move(start), std::move(stop));
}

void Services::run_background(std::function<void()> f) {
  // Nothing may leave the thread: an exception there would end the whole server.
  background_.emplace_back([f = std::move(f)] {
    try {
      f();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "quorvane-server: background work: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "quorvane-server: background work: unknown error\n");
    }
  });
}

}  // namespace qv
