// File helpers shared by the domains.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

// Removes a file tree; errors are ignored (the tree may be partly gone already).
void remove_tree(const std::string& path);

// Below this much free space the data folder counts as full: uploads are refused and a failed
// job is put down to the disk.
constexpr uint64_t kMinFreeBytes = 8ull << 20;
// Bytes free to this process on path's file system (UINT64_MAX when it cannot be told).
uint64_t free_bytes(const std::string& path);

}  // namespace qv
