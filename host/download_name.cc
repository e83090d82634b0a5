#include "download_name.hh"

namespace quorvane {
namespace {

// Longest file name most Linux file systems accept, in bytes.
constexpr std::size_t kMaxNameBytes = 255;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '.')) s.remove_suffix(1);
  return s;
}

// Position of the extension's dot, or npos; a leading dot names a hidden file, not an extension.
std::size_t extension_start(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view::npos : dot;
}

// Cuts a UTF-8 string to at most `max` bytes without splitting a character.
std::string utf8_prefix(std::string_view s, std::size_t max) {
  if (s.size() <= max) return std::string(s);
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return std::string(s.substr(0, end));
}

std::string fit(std::string_view stem, std::string_view suffix) {
  if (stem.size() + suffix.size() <= kMaxNameBytes) return std::string(stem).append(suffix);
  const std::size_t room = suffix.size() < kMaxNameBytes ? kMaxNameBytes - suffix.size() : 0;
  return utf8_prefix(stem, room).append(utf8_prefix(suffix, kMaxNameBytes));
}

}  // namespace

std::string plain_download_name(std::string_view suggested) {
  // Both separators count: a name made on another system may carry either.
  const std::size_t sep = suggested.find_last_of("/\\");
  std::string_view base = sep == std::string_view::npos ? suggested : suggested.substr(sep + 1);
  std::string cleaned;
  for (char c : base) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) cleaned.push_back(c);
  }
  std::string_view name = trim(cleaned);
  if (name.empty() || name == "." || name == "..") return "download";
  const std::size_t ext = extension_start(name);
  if (ext == std::string_view::npos) return fit(name, "");
  return fit(name.substr(0, ext), name.substr(ext));
}

std::string unused_download_name(const std::string& name, const std::function<bool(const std::string&)>& taken) {
  if (!taken(name)) return name;
  const std::size_t ext = extension_start(name);
  const std::string_view whole(name);
  const std::string_view stem = ext == std::string_view::npos ? whole : whole.substr(0, ext);
  const std::string_view extension = ext == std::string_view::npos ? "" : whole.substr(ext);
  for (unsigned n = 1;; ++n) {
    std::string candidate = fit(stem, " (" + std::to_string(n) + ")" + std::string(extension));
    if (!taken(candidate)) return candidate;
  }
}

}  // namespace quorvane
