// Request path -> asset -> bytes + content type. Plain C++ so that the lookup can be tested without
// a display; the WebKit glue in app_window.cc only adapts it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "asset_table.hh"

namespace quorvane {

// Percent-decodes a request path as UTF-8; malformed sequences become U+FFFD and stray '%' signs
// are kept as they are.
std::string percent_decode_lossy(std::string_view path);

// The asset name a request path asks for: "index.html" for an empty path, otherwise the decoded
// path with one leading "/" removed.
std::string asset_name_for_path(std::string_view path);

// The entry for a name, trying the name, then name + ".html", then name + "/index.html", and
// finally the start page. Null only when the table has no start page.
const Asset* resolve_asset(std::span<const Asset> table, std::string_view name);

// Content type from a file name's extension.
std::string_view content_type_for(std::string_view name);

// Decompresses an entry; nullopt when the stored bytes are not a valid Brotli stream.
std::optional<std::string> decompress_asset(const Asset& asset);

struct ServedAsset {
  std::string body;
  std::string_view content_type;
  const Asset* entry;
};

// The whole handler: what to answer for a request path.
std::optional<ServedAsset> serve_asset(std::span<const Asset> table, std::string_view request_path);

}  // namespace quorvane
