/*
 * Appends JSON values to the end of a caller's string, so a long list can be built in one buffer
 * without a json tree.
 */
#include "core/json_text.hh"

#include <cstdio>

namespace qv {

void append_json_string(std::string& out, std::string_view v) {
  out += '"';
  size_t run = 0;  // start of the stretch that needs no escaping
  for (size_t i = 0; i < v.size(); ++i) {
    // Unsigned, so UTF-8 bytes from 0x80 up pass unescaped; as negative chars they would fall
    // below 0x20.
    unsigned char c = static_cast<unsigned char>(v[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(v.data() + run, i - run);
    // For a"b, the a is copied, run moves to 2, and the last append writes b.
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        out += buf;
      }
    }
  }
  out.append(v.data() + run, v.size() - run);
  out += '"';
}

void append_json_number(std::string& out, double v) {
  // The longest finite doubles, such as -1.7976931348623157e+308, take 24 characters.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  out += buf;
}

void append_json_nullable(std::string& out, const std::optional<std::string>& text) {
  if (text)
    append_json_string(out, std::string_view(*text));
  else
    out += "null";
}

}  // namespace qv
