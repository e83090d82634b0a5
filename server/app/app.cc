#include "app/app.hh"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "pipeline/pipeline.hh"
#include "pipeline/whole_file.hh"

namespace qv {

namespace {

namespace fs = std::filesystem;

const ServerOptions& prepare_data_dir(const ServerOptions& opts) {
  std::error_code ec;
  fs::create_directories(opts.data_dir, ec);
  if (ec) throw std::runtime_error("cannot create data directory " + opts.data_dir + ": " + ec.message());
  fs::create_directories(opts.data_dir + "/jobs", ec);
  fs::remove_all(opts.tmp_dir(), ec);  // half-received uploads of an earlier run
  fs::create_directories(opts.tmp_dir(), ec);
  fs::create_directories(opts.data_dir + "/models", ec);
  if (ec) throw std::runtime_error("cannot prepare data directory " + opts.data_dir + ": " + ec.message());
  // Files a crash cut off while they were being written, wherever in the data they were.
  if (size_t n = pipeline::remove_parts(opts.data_dir, true))
    std::fprintf(stderr, "quorvane-server: removed %zu files left half-written by an earlier stop\n", n);
  return opts;
}

GMainContext* thread_context() {
  GMainContext* ctx = g_main_context_ref_thread_default();
  g_main_context_unref(ctx);  // the context outlives the server; no reference kept
  return ctx;
}

}  // namespace

App::App(ServerOptions opts, std::unique_ptr<Pipeline> pipeline)
    : opts_(std::move(opts)),
      pipeline_(std::move(pipeline)),
      db_(prepare_data_dir(opts_).data_dir + "/quorvane.db"),
      hub_(thread_context()),
      // Requests mostly wait (for the database, the disk): more of them than cores.
      requests_(
          {.threads = std::max<size_t>(16, available_cores()), .name = "qv-requests", .when_idle = give_back_memory}),
      heavy_({.threads = std::clamp<size_t>(available_cores() / 4, 2, 4),
              .name = "qv-heavy",
              .when_idle = give_back_memory}),
      router_(requests_, heavy_),
      jobs_(router_, db_, *pipeline_, hub_, opts_),
      health_(router_, jobs_),
      models_(router_, *pipeline_),
      speakers_(router_, db_, jobs_),
      watch_(router_, db_, jobs_, *pipeline_, opts_),
      editorial_(router_, db_, *pipeline_, watch_, speakers_, opts_),
      meetings_(router_, db_, editorial_),
      minutes_(router_, db_, meetings_, editorial_, opts_),
      editor_(router_, db_, editorial_, meetings_, opts_),
      search_(router_, db_, editorial_),
      archive_(router_, meetings_, editorial_, editor_, search_),
      server_(opts_, router_) {}

App::~App() { stop(); }

void App::start() {
  server_.start();
  jobs_.start();
  editorial_.start();
  watch_.start();
  search_.start();
}

void App::stop() {
  // The requests being answered are finished first.
  requests_.stop();
  heavy_.stop();
  // The loops on threads of their own answered what the pools finished; they stop before the
  // domains they call into.
  server_.stop_other_loops();
  // Then the demo's making, before the parts it uses stop under it.
  background_.stop();
  search_.stop();
  watch_.stop();
  editor_.stop();
  editorial_.stop();
  jobs_.stop();
  server_.stop();
}

}  // namespace qv
