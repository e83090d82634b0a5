#include "watch/watch.hh"

#include <cstdio>
#include <filesystem>

#include "core/api_error.hh"
#include "core/options.hh"
#include "pipeline/pipeline.hh"
#include "pipeline/whole_file.hh"
#include "watch/watch_config.hh"
#include "watch/watch_repo.hh"
#include "watch/watch_service.hh"

namespace qv {

WatchDomain::WatchDomain(Router& router, Database& db, JobsDomain& jobs, Pipeline& pipeline, const ServerOptions& opts)
    : repo_(std::make_unique<WatchRepo>(db)),
      config_(std::make_unique<WatchConfig>(*repo_, opts.data_dir, opts.watch_root, pipeline)),
      service_(std::make_unique<WatchService>(*repo_, *config_, jobs, opts.tmp_dir())) {
  register_routes(router);
}

WatchDomain::~WatchDomain() = default;

namespace {

// What a crash left in a folder this domain writes to: this server's parts, and the ".name.part"
// files an older one copied outputs and playback videos into.
void remove_leftovers(const std::string& folder) {
  pipeline::remove_parts(folder, false);
  std::error_code ec;
  for (const auto& f : std::filesystem::directory_iterator(folder, ec)) {
    std::string name = f.path().filename().string();
    if (name.size() > 6 && name[0] == '.' && name.ends_with(".part") && f.is_regular_file(ec))
      std::filesystem::remove(f.path(), ec);
  }
}

}  // namespace

void WatchDomain::start() {
  // The folders it writes to may lie outside the data folder, which is swept apart.
  watch::Settings s = config_->settings();
  remove_leftovers(s.outfolder);
  remove_leftovers(s.video_dir);
  service_->start();
}
void WatchDomain::stop() { service_->stop(); }
void WatchDomain::on_document_files(DocumentFilesListener listener) {
  service_->on_document_files(std::move(listener));
}

WatchConfig::WatchConfig(WatchRepo& repo, std::string data_dir, const std::string& watch_root, Pipeline& pipeline)
    : repo_(repo),
      data_dir_(std::move(data_dir)),
      pipeline_(pipeline),
      folders_(std::make_unique<watch::FolderRules>(data_dir_, watch_root)) {
  auto stored = repo_.config();
  json defaults = watch::default_config(data_dir_, pipeline_.default_model());
  record_ = stored ? *stored : defaults;
  // Members a newer server knows are filled in, so every answer holds all of them.
  for (const auto& [k, v] : defaults.items())
    if (!record_.contains(k)) record_[k] = v;
  // A folder stored by an older server, or under another root, is not used.
  watch::Limits limits{data_dir_, *folders_, {}};
  for (const char* member : watch::kFolderMembers)
    if (auto why = watch::stored_folder_refusal(record_, member, limits); !why.empty()) {
      std::fprintf(stderr, "quorvane-server: watch folder: %s; the default %s is used instead\n", why.c_str(),
                   defaults[member].get<std::string>().c_str());
      record_[member] = defaults[member];
    }
}

WatchConfig::~WatchConfig() = default;

std::vector<std::string> WatchConfig::model_names() {
  std::vector<std::string> names;
  for (const auto& m : pipeline_.models()) names.push_back(m.name);
  return names;
}

json WatchConfig::record() {
  std::lock_guard l(mu_);
  return record_;
}

watch::Settings WatchConfig::settings() { return watch::read_settings(record(), data_dir_); }

json WatchConfig::update(const json& body) {
  std::vector<std::function<void()>> listeners;
  json now;
  std::vector<std::string> models = model_names();
  {
    std::lock_guard l(mu_);
    json next;
    try {
      next = watch::apply_update(record_, body, watch::Limits{data_dir_, *folders_, models});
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
