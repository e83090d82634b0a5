#include "http/util.hh"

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

void set_early_error(SoupServerMessage* msg, int status, const std::string& detail) {
  // libsoup does not skip an unread body when a status is set this early, so the body is
  // drained (without keeping it) first.
  soup_message_body_set_accumulate(soup_server_message_get_request_body(msg), FALSE);
  g_object_set_data_full(G_OBJECT(msg), "qv-early-error", new std::pair<int, std::string>(status, detail),
                         [](gpointer p) { delete static_cast<std::pair<int, std::string>*>(p); });
}

const std::pair<int, std::string>* early_error(SoupServerMessage* msg) {
  return static_cast<std::pair<int, std::string>*>(g_object_get_data(G_OBJECT(msg), "qv-early-error"));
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

std::vector<std::pair<std::string, std::string>> decode_query(const char* q) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!q) return out;
  // Decoded here rather than by libsoup's form decoder, which ends a value at an encoded NUL
  // and so would hand on a shortened text; this keeps every byte for the caller to judge.
  auto decode = [](std::string_view v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
      int hi = v[i] == '%' && i + 2 < v.size() ? g_ascii_xdigit_value(v[i + 1]) : -1;
      int lo = hi >= 0 ? g_ascii_xdigit_value(v[i + 2]) : -1;
      if (lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
      } else {
        out.push_back(v[i] == '+' ? ' ' : v[i]);
      }
    }
    return out;
  };
  std::string_view rest(q);
  while (!rest.empty()) {
    size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    size_t eq = pair.find('=');
    out.emplace_back(decode(pair.substr(0, eq)), eq == std::string_view::npos ? std::string() : decode(pair.substr(eq + 1)));
  }
  return out;
}

}  // namespace qv
