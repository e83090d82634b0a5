#include "http/util.hh"

#include <ctime>
#include <filesystem>

namespace qv {

void set_body(SoupServerMessage* msg, const char* content_type, const std::string& body) {
  // set_response appends to whatever body the message already holds.
  soup_message_body_truncate(soup_server_message_get_response_body(msg));
  soup_server_message_set_response(msg, content_type, SOUP_MEMORY_COPY, body.data(), body.size());
}

void respond_json(SoupServerMessage* msg, int status, const json& body) {
  soup_server_message_set_status(msg, status, nullptr);
  set_body(msg, "application/json", body.dump(-1, ' ', false, json::error_handler_t::replace));
}

void respond_error(SoupServerMessage* msg, int status, const std::string& detail) {
  respond_json(msg, status, json{{"detail", detail}});
}

std::optional<std::string> percent_decode(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    char c = static_cast<char>(hi * 16 + lo);
    if (c == '\0') return std::nullopt;
    out.push_back(c);
    i += 2;
  }
  return out;
}

std::optional<std::vector<std::string>> split_path(const std::string& raw_path) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos <= raw_path.size()) {
    size_t slash = raw_path.find('/', pos);
    std::string seg = raw_path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    if (!seg.empty()) {
      auto dec = percent_decode(seg);
      if (!dec) return std::nullopt;
      out.push_back(std::move(*dec));
    }
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
  return out;
}

std::optional<std::string> query_param(SoupServerMessage* msg, const char* name) {
  GUri* uri = soup_server_message_get_uri(msg);
  const char* q = g_uri_get_query(uri);
  if (!q) return std::nullopt;
  GHashTable* params = soup_form_decode(q);
  if (!params) return std::nullopt;
  std::optional<std::string> out;
  if (auto* v = static_cast<const char*>(g_hash_table_lookup(params, name))) out = v;
  g_hash_table_unref(params);
  return out;
}

std::string now_iso8601() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

void remove_tree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

}  // namespace qv
