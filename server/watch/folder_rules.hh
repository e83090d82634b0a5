// Where the watch folder and the folders it writes to may be: inside the root the operator gave
// (--watch-root), never in the server's own data but for its watch/ folder, never in the system.
#pragma once

#include <string>

namespace qv::watch {

class FolderRules {
 public:
  // root empty: no folder outside the data folder's watch/ and the default ones.
  FolderRules(const std::string& data_dir, const std::string& root);

  // Why member may not name the folder at path (absolute, as configured), or empty when it may.
  // The path is judged where it leads, its links followed.
  std::string refusal(const std::string& member, const std::string& path) const;

  const std::string& root() const { return root_; }

 private:
  std::string data_dir_, watch_dir_, videos_dir_, root_;
};

}  // namespace qv::watch
