#include "watch/watch_service.hh"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <set>

#include "jobs/jobs.hh"
#include "pipeline/whole_file.hh"

namespace qv {
namespace fs = std::filesystem;

namespace {

const std::set<std::string> kMediaExtensions = {".wav", ".mp3", ".m4a",  ".flac", ".ogg", ".oga", ".opus", ".aac",
                                                ".wma", ".aif", ".aiff", ".mp4",  ".m4v", ".mov", ".mkv",  ".webm",
                                                ".avi", ".mpg", ".mpeg", ".ts",   ".mts", ".3gp", ".wmv",  ".flv"};

// A file is only seen once it has been still for this long, whatever the poll interval.
constexpr int64_t kSettleSeconds = 2;

bool is_media(const fs::path& p) {
  std::string ext = p.extension().string();
  for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return kMediaExtensions.count(ext) > 0;
}

bool hidden(const fs::path& p) {
  std::string n = p.filename().string();
  return n.empty() || n[0] == '.';
}

// a is inside the folder b (both canonical).
bool inside(const fs::path& a, const fs::path& b) {
  auto [end, at] = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
  return end == b.end() && at != a.end();
}

bool same_folder(const fs::path& a, const std::string& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

// A free name in dir: "name.ext", else "name (1).ext", …
fs::path free_name(const fs::path& dir, const std::string& file_name) {
  fs::path p = dir / file_name;
  std::string stem = p.stem().string(), ext = p.extension().string();
  for (int i = 1; fs::exists(p); ++i) p = dir / (stem + " (" + std::to_string(i) + ")" + ext);
  return p;
}

}  // namespace

struct WatchService::FileInfo {
  fs::path path;      // where it lies in the watch folder
  fs::path resolved;  // what is read: the file itself, or where its link leads
  int64_t size = 0;
  int64_t mtime = 0;  // nanoseconds
};

// Where entry leads, when that is inside the watch folder; empty, said once in the log, when a
// link leads out of it.
fs::path WatchService::inside_watch(const fs::path& entry, const fs::path& watch_root) {
  std::error_code ec;
  auto st = fs::symlink_status(entry, ec);
  if (ec) return {};
  if (!fs::is_symlink(st)) return entry;
  fs::path to = fs::canonical(entry, ec);
  if (!ec && inside(to, watch_root)) return to;
  if (skipped_links_.insert(entry.string()).second)
    std::fprintf(stderr, "quorvane-server: watch folder: skipped %s: a link that leads out of the watch folder%s\n",
                 entry.c_str(), ec ? "" : (" (to " + to.string() + ")").c_str());
  return {};
}

// Regular media files directly inside dir, in file-name order.
std::vector<WatchService::FileInfo> WatchService::media_files(const fs::path& dir, const fs::path& watch_root) {
  std::vector<FileInfo> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (hidden(e.path()) || !is_media(e.path())) continue;
    fs::path real = inside_watch(e.path(), watch_root);
    struct stat st {};
    if (real.empty() || stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    out.push_back({e.path(), real, int64_t(st.st_size), int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec});
  }
  std::sort(out.begin(), out.end(),
            [](const FileInfo& a, const FileInfo& b) { return a.path.filename() < b.path.filename(); });
  return out;
}

WatchService::WatchService(WatchRepo& repo, WatchConfig& config, JobsDomain& jobs, std::string tmp_dir)
    : repo_(repo), config_(config), jobs_(jobs), tmp_dir_(std::move(tmp_dir)) {
  // A change applies at once: the next look does not wait for the old interval.
  config_.on_changed([this] {
    {
      std::lock_guard l(mu_);
      changed_ = true;
    }
    cv_.notify_all();
  });
}

WatchService::~WatchService() { stop(); }

void WatchService::on_document_files(DocumentFilesListener listener) {
  std::lock_guard l(mu_);
  document_listeners_.push_back(std::move(listener));
}

void WatchService::start() {
  std::lock_guard l(mu_);
  if (thread_.joinable()) return;
  stopping_ = false;
  thread_ = std::thread([this] { loop(); });
}

void WatchService::stop() {
  {
    std::lock_guard l(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void WatchService::loop() {
  std::unique_lock l(mu_);
  while (!stopping_) {
    // Cleared before the settings are read, so a change made meanwhile brings another look.
    changed_ = false;
    l.unlock();
    watch::Settings cfg;
    try {
      cfg = config_.settings();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "quorvane-server: watch folder settings: %s\n", e.what());
    }
    // Nothing may leave this thread: an exception here would end the whole server.
    if (cfg.enabled) {
      try {
        scan(cfg);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvane-server: watch folder: %s\n", e.what());
      } catch (...) {
        std::fprintf(stderr, "quorvane-server: watch folder: unknown error\n");
      }
    }
    l.lock();
    cv_.wait_for(l, std::chrono::seconds(std::max(1, cfg.poll_interval)), [&] { return stopping_ || changed_; });
  }
}

bool WatchService::settled(const std::string& path, int64_t size, int64_t mtime) {
  auto it = seen_.find(path);
  bool same = it != seen_.end() && it->second == std::make_pair(size, mtime);
  seen_[path] = {size, mtime};
  int64_t age = int64_t(std::time(nullptr)) - mtime / 1000000000;
  return same && age >= kSettleSeconds;
}

void WatchService::scan(const watch::Settings& cfg) {
  std::error_code ec;
  fs::path root = fs::canonical(cfg.infolder, ec);
  if (ec || !fs::is_directory(root, ec)) return;
  if (cfg.editorial_mode) scan_documents(cfg, root);
  scan_jobs(cfg, root);
  collect_finished_jobs(cfg);
  // Forget files that are gone, so the map does not grow without end.
  for (auto it = seen_.begin(); it != seen_.end();) {
    if (fs::exists(it->first, ec))
      ++it;
    else
      it = seen_.erase(it);
  }
}

void WatchService::scan_documents(const watch::Settings& cfg, const fs::path& root) {
  std::vector<DocumentFile> files;
  std::error_code ec;
  std::vector<std::pair<fs::path, fs::path>> folders;  // as seen, as read
  for (const auto& e : fs::directory_iterator(cfg.infolder, ec)) {
    if (hidden(e.path()) || !e.is_directory(ec) || same_folder(e.path(), cfg.outfolder) ||
        same_folder(e.path(), cfg.video_dir))
      continue;
    if (fs::path real = inside_watch(e.path(), root); !real.empty()) folders.emplace_back(e.path(), real);
  }
  std::sort(folders.begin(), folders.end());
  for (const auto& [dir, real] : folders) {
    for (const auto& f : media_files(real, root))
      if (settled(f.path.string(), f.size, f.mtime))
        files.push_back({dir.filename().string(), f.path.filename().string(), f.resolved.string(), f.size, f.mtime});
  }
  std::vector<DocumentFilesListener> listeners;
  {
    std::lock_guard l(mu_);
    listeners = document_listeners_;
  }
  for (const auto& f : listeners) f(files);
}

void WatchService::scan_jobs(const watch::Settings& cfg, const fs::path& root) {
  for (const auto& f : media_files(cfg.infolder, root)) {
    const std::string path = f.path.string();
    if (!settled(path, f.size, f.mtime)) continue;
    auto known = repo_.file(path);
    if (known && known->size == f.size && known->mtime == f.mtime) continue;
    // The job gets its own link to the recording (a copy across file systems), so the source
    // stays where it is until its outputs are out.
    std::string tmp = tmp_dir_ + "/watch-" + std::to_string(f.mtime) + "-" + f.path.filename().string();
    std::error_code ec;
    fs::remove(tmp, ec);
    fs::create_hard_link(f.resolved, tmp, ec);
    if (ec) {
      ec.clear();
      fs::copy_file(f.resolved, tmp, ec);
    }
    if (ec) {
      std::fprintf(stderr, "quorvane-server: watch folder: cannot take %s: %s\n", path.c_str(), ec.message().c_str());
      continue;
    }
    NewJob job;
    job.tmp_path = tmp;
    job.original_filename = f.path.filename().string();
    job.file_size = f.size;
    job.model = cfg.default_model;
    job.diarize = cfg.default_diarize;
    job.formats = cfg.output_formats;
    if (!cfg.output_name_template.empty()) job.name_template = cfg.output_name_template;
    JobRow row = jobs_.create(job);
    repo_.record_job(path, f.size, f.mtime, row.id);
  }
}

void WatchService::collect_finished_jobs(const watch::Settings& cfg) {
  for (const auto& f : repo_.queued_files()) {
    auto job = f.job_id ? jobs_.find(*f.job_id) : std::nullopt;
    if (!job) {
      repo_.set_file_state(f.path, "failed", "The job was deleted before it finished");
      continue;
    }
    if (job->status == "failed") {
      repo_.set_file_state(f.path, "failed", job->error.value_or("Transcription failed"));
      continue;
    }
    if (job->status != "complete") continue;
    json result = jobs_.result(job->id);
    std::error_code ec;
    fs::create_directories(cfg.outfolder, ec);
    bool copied = true;
    const json outputs = result.value("output_files", json::object());
    for (const auto& [fmt, name] : outputs.items()) {
      // Whole or not at all, so a reader of the output folder never sees half a file.
      fs::path target = free_name(cfg.outfolder, name.get<std::string>());
      try {
        pipeline::copy_whole(jobs_.output_path(job->id, name.get<std::string>()), target);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvane-server: watch folder: cannot copy %s: %s\n", target.c_str(), e.what());
        copied = false;
        break;
      }
    }
    if (!copied) continue;  // tried again at the next look
    repo_.set_file_state(f.path, "done", std::nullopt);
    if (cfg.auto_delete_source) {
      struct stat st {};
      // Only the version that was transcribed; a file replaced meanwhile stays.
      if (stat(f.path.c_str(), &st) == 0 && int64_t(st.st_size) == f.size &&
          int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec == f.mtime)
        fs::remove(f.path, ec);
    }
  }
}

}  // namespace qv
