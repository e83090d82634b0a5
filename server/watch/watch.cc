#include "watch/watch.hh"

#include "core/api_error.hh"
#include "core/options.hh"
#include "watch/watch_config.hh"
#include "watch/watch_repo.hh"
#include "watch/watch_service.hh"

namespace qv {

WatchDomain::WatchDomain(Router& router, Database& db, JobsDomain& jobs, const ServerOptions& opts)
    : repo_(std::make_unique<WatchRepo>(db)),
      config_(std::make_unique<WatchConfig>(*repo_, opts.data_dir)),
      service_(std::make_unique<WatchService>(*repo_, *config_, jobs, opts.tmp_dir())) {
  register_routes(router);
}

WatchDomain::~WatchDomain() = default;

void WatchDomain::start() { service_->start(); }
void WatchDomain::stop() { service_->stop(); }
void WatchDomain::on_document_files(DocumentFilesListener listener) {
  service_->on_document_files(std::move(listener));
}

WatchConfig::WatchConfig(WatchRepo& repo, std::string data_dir) : repo_(repo), data_dir_(std::move(data_dir)) {
  auto stored = repo_.config();
  json defaults = watch::default_config(data_dir_);
  record_ = stored ? *stored : defaults;
  // Members a newer server knows are filled in, so every answer holds all of them.
  for (const auto& [k, v] : defaults.items())
    if (!record_.contains(k)) record_[k] = v;
}

json WatchConfig::record() {
  std::lock_guard l(mu_);
  return record_;
}

watch::Settings WatchConfig::settings() { return watch::read_settings(record(), data_dir_); }

json WatchConfig::update(const json& body) {
  std::vector<std::function<void()>> listeners;
  json now;
  {
    std::lock_guard l(mu_);
    json next;
    try {
      next = watch::apply_update(record_, body, data_dir_);
    } catch (const watch::InvalidConfig& e) {
      throw ApiError(400, e.what());
    }
    repo_.save_config(next);
    record_ = next;
    now = record_;
    listeners = listeners_;
  }
  for (const auto& f : listeners) f();
  return now;
}

void WatchConfig::on_changed(std::function<void()> listener) {
  std::lock_guard l(mu_);
  listeners_.push_back(std::move(listener));
}

}  // namespace qv
