#include "core/files.hh"

#include <filesystem>

namespace qv {

void remove_tree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

}  // namespace qv
