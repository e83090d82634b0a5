/*
 * Turns a request path into an asset's bytes and content type. serve_asset decodes the path to a
 * name, looks that name up with fallbacks, and decompresses the entry found. Nothing is cached, so
 * each request decompresses again.
 */
#include "asset_scheme.hh"

#include <brotli/decode.h>

#include <array>

namespace quorvane {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
// Serves both as the name for an empty path and as the last fallback of the lookup.
constexpr std::string_view kStartPage = "index.html";

// Returns -1 for a character that is not a hex digit, which percent_decode_lossy takes as a stray
// '%'.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Replaces every ill-formed UTF-8 sequence by U+FFFD, one replacement per maximal invalid
// subpart, the way browsers and most UTF-8 decoders do.
std::string to_valid_utf8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const auto b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    std::size_t need = 0;
    // Bounds for the second byte only; later bytes always range from 0x80 to 0xBF. Narrowing them
    // rejects overlong forms after E0 and F0, and values above U+10FFFF after F4.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      // A stray continuation byte, or one that can never lead a sequence (C0, C1, F5 and up), is
      // replaced on its own.
      out.append(kReplacement);
      ++i;
      continue;
    }
    // Counts the bytes accepted so far, the lead included. For E2 82 41, need is 2 and the loop
    // stops at j = 2: one replacement covers E2 82, and 41 is then read afresh. Input that ends
    // early stops it in the same way.
    std::size_t j = 1;
    for (; j <= need && i + j < in.size(); ++j) {
      const auto c = static_cast<unsigned char>(in[i + j]);
      const unsigned char l = j == 1 ? lo : 0x80, h = j == 1 ? hi : 0xBF;
      if (c < l || c > h) break;
    }
    if (j == need + 1) {
      out.append(in.substr(i, need + 1));
    } else {
      out.append(kReplacement);
    }
    i += j;
  }
  return out;
}

// Entries are keyed by their path with its leading "/"; a name is that path without it, so a
// request for "//logo.svg" (name "/logo.svg") is not the logo.
const Asset* find_exact(std::span<const Asset> table, std::string_view name) {
  for (const Asset& a : table) {
    const std::string_view path(a.path);
    if (path.size() == name.size() + 1 && path.front() == '/' && path.substr(1) == name) return &a;
  }
  return nullptr;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

// Decodes in one pass, so "%2541" yields "%41" and not "A". UTF-8 is checked only after all bytes
// are joined, because a character such as "%C3%A9" spans several escapes.
std::string percent_decode_lossy(std::string_view path) {
  std::string bytes;
  bytes.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    // Both digits must lie within the path; a trailing "%4" is copied as it stands.
    if (path[i] == '%' && i + 2 < path.size()) {
      const int h = hex_value(path[i + 1]), l = hex_value(path[i + 2]);
      if (h >= 0 && l >= 0) {
        bytes.push_back(static_cast<char>(h * 16 + l));
        i += 2;
        continue;
      }
    }
    bytes.push_back(path[i]);
  }
  return to_valid_utf8(bytes);
}

std::string asset_name_for_path(std::string_view path) {
  std::string decoded = percent_decode_lossy(path);
  if (decoded.empty()) return std::string(kStartPage);
  if (decoded.front() == '/') decoded.erase(0, 1);
  return decoded;
}

// For "about" this tries /about, /about.html and /about/index.html in turn. An unknown name
// therefore gets the start page rather than an error.
const Asset* resolve_asset(std::span<const Asset> table, std::string_view name) {
  const std::string n(name);
  for (const std::string& candidate : {n, n + ".html", n + "/index.html"}) {
    if (const Asset* a = find_exact(table, candidate)) return a;
  }
  return find_exact(table, kStartPage);
}

// The comparison is case-sensitive, and an unlisted extension is served as plain bytes.
std::string_view content_type_for(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".css", "text/css"},
      {".svg", "image/svg+xml"},
  }};
  for (const auto& [ext, type] : kTypes) {
    if (ends_with(name, ext)) return type;
  }
  return "application/octet-stream";
}

std::optional<std::string> decompress_asset(const Asset& asset) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::string out;
  const uint8_t* next_in = asset.data;
  size_t avail_in = asset.length;
  std::array<uint8_t, 65536> buffer{};
  BrotliDecoderResult result;
  // All input is supplied at once, so the loop repeats only to empty the full 64 KiB buffer. A
  // truncated stream ends it asking for more input, which counts as failure below.
  do {
    uint8_t* next_out = buffer.data();
    size_t avail_out = buffer.size();
    result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - avail_out);
  } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(state);
  // Trailing bytes after the end of the stream mean the entry is not what the build stored.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
  return out;
}

std::optional<ServedAsset> serve_asset(std::span<const Asset> table, std::string_view request_path) {
  const Asset* entry = resolve_asset(table, asset_name_for_path(request_path));
  if (!entry) return std::nullopt;
  auto body = decompress_asset(*entry);
  if (!body) return std::nullopt;
  // The type comes from the entry's path, not the request, so "/about" served from /about.html is
  // still text/html. The entry points into the table and is valid as long as the table is.
  return ServedAsset{std::move(*body), content_type_for(entry->path), entry};
}

}  // namespace quorvane
