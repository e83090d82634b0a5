// Everything behind the HTTP front: the database, the progress hub, the pipeline, the job
// runner, and each domain's repositories and services.
#pragma once

#include <glib.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "core/options.hh"
#include "db/database.hh"
#include "jobs/job_runner.hh"
#include "pipeline/pipeline.hh"
#include "ws/progress_hub.hh"

namespace qv {

class Services {
 public:
  // Prepares the data directory and opens the database; ctx is the loop progress is sent on.
  // Throws std::runtime_error with a reason.
  Services(ServerOptions opts, std::unique_ptr<Pipeline> pipeline, GMainContext* ctx);
  ~Services();
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  // Recovers interrupted jobs and starts the workers.
  void start();
  // Waits for background work and stops the workers.
  void stop();

  const ServerOptions& opts() const { return opts_; }
  Database& db() { return *db_; }
  ProgressHub& hub() { return *hub_; }
  Pipeline& pipeline() { return *pipeline_; }
  JobRunner& runner() { return *runner_; }
  std::string jobs_dir() const { return opts_.data_dir + "/jobs"; }
  std::string tmp_dir() const { return opts_.data_dir + "/tmp"; }

  // A domain's own threads: start runs in start() after the job workers', stop first thing in
  // stop() (newest first); stop may run more than once.
  void add_lifecycle(std::function<void()> start, std::function<void()> stop);

  // Runs f on a thread of its own; stop() waits for it.
  void run_background(std::function<void()> f);

  // A domain's repository or service: made on first use, from this object when T takes one,
  // else from the database, and kept until the server goes. Safe from any thread.
  template <typename T>
  T& get() {
    std::lock_guard l(parts_mu_);
    auto it = parts_.find(typeid(T));
    if (it != parts_.end()) return *static_cast<T*>(it->second.get());
    std::shared_ptr<T> part;
    if constexpr (std::is_constructible_v<T, Services&>)
      part = std::make_shared<T>(*this);
    else
      part = std::make_shared<T>(*db_);
    parts_.emplace(typeid(T), part);
    order_.push_back(part);
    return *part;
  }

 private:
  ServerOptions opts_;
  std::unique_ptr<Pipeline> pipeline_;
  std::unique_ptr<Database> db_;
  std::unique_ptr<ProgressHub> hub_;
  std::recursive_mutex parts_mu_;
  std::map<std::type_index, std::shared_ptr<void>> parts_;
  std::vector<std::shared_ptr<void>> order_;  // to drop them newest first
  std::unique_ptr<JobRunner> runner_;
  std::vector<std::thread> background_;
  std::vector<std::pair<std::function<void()>, std::function<void()>>> lifecycle_;
};

}  // namespace qv
