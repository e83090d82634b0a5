/*
 * Assembles the repository, the runner and the service of the jobs domain and forwards calls to
 * them. Finding a job and the load go straight to the repository; creating jobs, results, hooks
 * and starting go through the service, while stopping goes to the runner.
 */
#include "jobs/jobs.hh"

#include "core/options.hh"
#include "jobs/job_runner.hh"
#include "jobs/jobs_repo.hh"
#include "jobs/jobs_service.hh"

namespace qv {

JobsDomain::JobsDomain(Router& router, Database& db, Pipeline& pipeline, ProgressHub& hub, const ServerOptions& opts) {
  const std::string jobs_dir = opts.data_dir + "/jobs";
  repo_ = std::make_unique<JobsRepo>(db);
  // The callback reads service_ when a job finishes, not now, so the runner can be built first
  // although the service needs it; the runner's constructor starts no threads.
  runner_ = std::make_unique<JobRunner>(
      *repo_, pipeline, hub, jobs_dir, opts.workers,
      [this](const std::string& id, const TranscriptResult& r) { service_->finished(id, r); });
  service_ = std::make_unique<JobsService>(*repo_, *runner_, pipeline, hub, jobs_dir);
  register_routes(router, hub, opts);
}

// The workers go before the service and the rows they use.
JobsDomain::~JobsDomain() { runner_.reset(); }

void JobsDomain::start() { service_->start(); }
void JobsDomain::stop() { runner_->stop(); }

JobRow JobsDomain::create(const NewJob& job) { return service_->create(job); }
std::optional<JobRow> JobsDomain::find(const std::string& id) { return repo_->get(id); }

JobsLoad JobsDomain::load() {
  auto load = repo_->load();
  return {load.queued, load.processing};
}

json JobsDomain::result(const std::string& id) { return service_->result(id); }
std::string JobsDomain::output_path(const std::string& id, const std::string& name) {
  return service_->output_path(id, name);
}

void JobsDomain::on_finished(FinishedHook hook) { service_->on_finished(std::move(hook)); }
void JobsDomain::set_speaker_matches(MatchesSource source) { service_->set_speaker_matches(std::move(source)); }

}  // namespace qv
