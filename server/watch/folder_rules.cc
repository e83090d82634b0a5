#include "watch/folder_rules.hh"

#include <filesystem>

namespace qv::watch {
namespace fs = std::filesystem;

namespace {

// What the machine itself lives in: never a folder to read recordings from or write into.
const char* const kSystemFolders[] = {"/proc", "/sys", "/dev",   "/run",   "/boot",   "/etc",     "/usr",     "/bin",
                                      "/sbin", "/lib", "/lib32", "/lib64", "/libx32", "/var/run", "/var/lock"};

// Where path leads: links followed as far as the path exists, the rest taken as written.
std::string where(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::path(path), ec);
  if (ec) p = fs::path(path).lexically_normal();
  std::string s = p.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// a is b or lies inside it.
bool within(const std::string& a, const std::string& b) {
  if (b.empty()) return false;
  if (b == "/") return true;
  return a == b || (a.size() > b.size() && a.compare(0, b.size(), b) == 0 && a[b.size()] == '/');
}

}  // namespace

FolderRules::FolderRules(const std::string& data_dir, const std::string& root)
    : data_dir_(where(data_dir)),
      watch_dir_(data_dir_ + "/watch"),
      videos_dir_(data_dir_ + "/videos"),
      root_(root.empty() ? "" : where(root)) {}

std::string FolderRules::refusal(const std::string& member, const std::string& path) const {
  const std::string at = where(path);
  const std::string shown = member + ": " + path + (at == path ? "" : " (which leads to " + at + ")");
  // The data folder's own watch/ and the default video folder are the server's defaults.
  if (within(at, watch_dir_) || at == videos_dir_) return "";
  for (const char* sys : kSystemFolders)
    if (within(at, sys) || within(at, where(sys)))
      return shown + " is in the system folder " + sys + ", which is never watched";
  if (at == "/") return shown + " is the root of the file system, which is never watched";
  if (at == data_dir_) return shown + " is the server's data folder; use its watch/ folder or one outside it";
  if (within(data_dir_, at))
    return shown + " holds the server's data folder; use its watch/ folder or one apart from it";
  if (within(at, data_dir_))
    return shown + " is inside the server's data folder, where only its watch/ folder and videos/ may be used";
  if (root_.empty())
    return shown + " is outside the server's watch/ folder, and no watch root was given (--watch-root)";
  if (!within(at, root_)) return shown + " is outside the watch root " + root_ + " (set with --watch-root)";
  return "";
}

}  // namespace qv::watch
