// The page's files, compiled into the executable. The table itself is generated at build time
// from the built page (tools/embed_assets.cc), so it always matches what the page build produced.
#pragma once

#include <cstddef>
#include <span>

namespace quorvane {

struct Asset {
  const char* path;           // as the web view requests it, beginning with "/"
  const unsigned char* data;  // Brotli-compressed bytes
  std::size_t length;         // number of compressed bytes
};

// Defined by the generated source.
extern const Asset kAssetTable[];
extern const std::size_t kAssetTableSize;

inline std::span<const Asset> asset_table() { return {kAssetTable, kAssetTableSize}; }

}  // namespace quorvane
