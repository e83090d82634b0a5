/*
 * Turns members of a parsed request body into checked values, or refuses them with a 400 ApiError.
 * Texts pass through checked_text, which the other text readers build on, while numbers, dates and
 * keywords have tests of their own. Except for required_text, the readers fetch with body.at(key),
 * which throws the JSON library's own error for an absent member, so callers need to test has()
 * first. In the optional readers null means that no value is set.
 */
#include "core/fields.hh"

#include <cmath>
#include <cstdio>

namespace qv {
namespace {

// Bodies arrive parsed, so their texts are valid UTF-8; count characters, not bytes.
size_t utf8_length(std::string_view s) {
  size_t n = 0;
  // Skips continuation bytes, which have the form 10xxxxxx: "é" is C3 A9, and only C3 is counted.
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string text_member(const json& v, const char* key, TextKind kind) {
  if (!v.is_string()) throw ApiError(400, std::string(key) + " must be a text");
  return checked_text(v.get_ref<const std::string&>(), key, kind);
}

// A C0 or C1 control character (U+0000-U+001F, U+007F-U+009F) at i, given as its code.
int control_at(std::string_view s, size_t i) {
  unsigned char c = s[i];
  if (c < 0x20 || c == 0x7f) return c;
  // UTF-8 writes U+0080 to U+009F as C2 followed by a byte equal to the code, so C2 85 gives 0x85.
  // The result is -1 where no control character starts.
  if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
      static_cast<unsigned char>(s[i + 1]) <= 0x9f)
    return static_cast<unsigned char>(s[i + 1]);
  return -1;
}

bool digits(std::string_view s, size_t at, size_t n) {
  // A range past the end counts as not digits, so is_iso_datetime can ask before it knows the
  // length.
  if (at + n > s.size()) return false;
  for (size_t i = at; i < at + n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

int number(std::string_view s, size_t at, size_t n) {
  int v = 0;
  for (size_t i = at; i < at + n; ++i) v = v * 10 + (s[i] - '0');
  return v;
}

bool valid_date(int y, int m, int d) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is tested before it is used as an index into days.
  if (m < 1 || m > 12 || d < 1) return false;
  // 2024 and 2000 are leap years; 1900 is not, being divisible by 100 but not by 400.
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

}  // namespace

std::string checked_text(std::string_view s, std::string_view key, TextKind kind) {
  for (size_t i = 0; i < s.size(); ++i) {
    int c = control_at(s, i);
    if (c < 0 || (kind.lines && (c == '\t' || c == '\n' || c == '\r'))) continue;
    if (c == 0) throw ApiError(400, std::string(key) + " must not contain NUL characters");
    throw ApiError(400, std::string(key) + (kind.lines ? " must not contain control characters (but tab and new line)"
                                                       : " must not contain control characters or line breaks"));
  }
  if (utf8_length(s) > kind.max_chars)
    throw ApiError(400, std::string(key) + " must be " + std::to_string(kind.max_chars) + " characters or less");
  return std::string(s);
}

const json& expect_object(const json& body, const char* what) {
  if (!body.is_object()) throw ApiError(400, what);
  return body;
}

std::string required_text(const json& body, const char* key, TextKind kind) {
  if (!has(body, key) || body.at(key).is_null()) throw ApiError(400, std::string(key) + " is required");
  std::string s = text_member(body.at(key), key, kind);
  // Only spaces, tabs and line breaks count as blank, and the text is returned untrimmed.
  if (s.find_first_not_of(" \t\r\n") == std::string::npos) throw ApiError(400, std::string(key) + " must not be empty");
  return s;
}

std::optional<std::string> optional_text(const json& body, const char* key, TextKind kind) {
  const json& v = body.at(key);
  if (v.is_null()) return std::nullopt;
  std::string s = text_member(v, key, kind);
  if (s.empty()) return std::nullopt;
  return s;
}

bool boolean(const json& body, const char* key) {
  const json& v = body.at(key);
  if (!v.is_boolean()) throw ApiError(400, std::string(key) + " must be true or false");
  return v.get<bool>();
}

int64_t integer(const json& body, const char* key) {
  const json& v = body.at(key);
  if (!v.is_number_integer()) throw ApiError(400, std::string(key) + " must be an integer");
  // The library's parser stores non-negative integers as unsigned, so 9223372036854775808 gets
  // this far and would turn negative in the conversion below.
  if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
    throw ApiError(400, std::string(key) + " is out of range");
  return v.get<int64_t>();
}

double checked_seconds(const json& v, std::string_view key, double bound) {
  if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() < 0)
    throw ApiError(400, std::string(key) + " must be a number of seconds, 0 or more");
  if (v.get<double>() > bound) {
    char limit[32];
    std::snprintf(limit, sizeof limit, "%.3f", bound);
    std::string shown = limit;
    // The three decimals guarantee a point at which the stripping stops: 12.5 goes from "12.500"
    // to "12.5", and 604800 from "604800.000" to "604800.", whose point is then dropped.
    shown.erase(shown.find_last_not_of('0') + 1);
    if (shown.back() == '.') shown.pop_back();
    throw ApiError(400, std::string(key) + " must be at most " + shown + " seconds");
  }
  return v.get<double>();
}

std::optional<double> optional_seconds(const json& body, const char* key, double bound) {
  const json& v = body.at(key);
  if (v.is_null()) return std::nullopt;
  return checked_seconds(v, key, bound);
}

json text_or_number(const json& body, const char* key, TextKind kind) {
  const json& v = body.at(key);
  if (v.is_null()) return nullptr;
  if (v.is_number()) {
    if (v.is_number_float() && !std::isfinite(v.get<double>()))
      throw ApiError(400, std::string(key) + " is not a number");
    return v;
  }
  if (v.is_string()) return text_member(v, key, kind);
  throw ApiError(400, std::string(key) + " must be a text, a number or null");
}

bool is_iso_datetime(std::string_view s) {
  // YYYY-MM-DD
  if (!digits(s, 0, 4) || s.size() < 10 || s[4] != '-' || !digits(s, 5, 2) || s[7] != '-' || !digits(s, 8, 2))
    return false;
  if (!valid_date(number(s, 0, 4), number(s, 5, 2), number(s, 8, 2))) return false;
  // A date alone is complete, so a zone can only follow a time.
  if (s.size() == 10) return true;
  // THH:MM[:SS[.fff]]
  size_t i = 10;
  // digits() proves that the two hour characters exist, and the size test covers the colon after
  // them.
  if (s[i] != 'T' || !digits(s, i + 1, 2) || i + 3 >= s.size() || s[i + 3] != ':' || !digits(s, i + 4, 2)) return false;
  if (number(s, i + 1, 2) > 23 || number(s, i + 4, 2) > 59) return false;
  // Moves past "THH:MM" to 16, where seconds, a zone or the end may follow.
  i += 6;
  if (i < s.size() && s[i] == ':') {
    // Seconds end at 59, so a leap second written as 60 is refused.
    if (!digits(s, i + 1, 2) || number(s, i + 1, 2) > 59) return false;
    i += 3;
    if (i < s.size() && s[i] == '.') {
      size_t j = i + 1;
      while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
      // A point needs at least one digit after it, though there may be any number.
      if (j == i + 1) return false;
      i = j;
    }
  }
  // [Z | ±HH:MM]
  if (i == s.size()) return true;
  if (s[i] == 'Z') return i + 1 == s.size();
  if (s[i] != '+' && s[i] != '-') return false;
  // An offset is exactly six characters, as in "+02:00", and has to end the text.
  return i + 6 == s.size() && digits(s, i + 1, 2) && s[i + 3] == ':' && digits(s, i + 4, 2) &&
         number(s, i + 1, 2) <= 23 && number(s, i + 4, 2) <= 59;
}

std::optional<std::string> optional_datetime(const json& body, const char* key) {
  // Null and empty texts come back as none and skip the format test.
  auto v = optional_text(body, key, TextKind{40});
  if (v && !is_iso_datetime(*v))
    throw ApiError(400, std::string(key) + " must be an ISO 8601 date or date-time, such as 2026-03-04T18:30:00");
  return v;
}

std::string keyword_of(const std::string& value, const char* key, const std::string_view* allowed, size_t n) {
  std::string list;
  for (size_t i = 0; i < n; ++i) {
    if (allowed[i] == value) return value;
    // The list grows while searching and is complete only when nothing matched, which is the one
    // case that uses it.
    list += (i ? ", " : "") + std::string(allowed[i]);
  }
  // Echo only short values, whole (a cut could split a character).
  std::string shown = value.size() <= 40 ? " \"" + value + "\"" : "";
  throw ApiError(400, "Unknown " + std::string(key) + shown + " (expected one of: " + list + ")");
}

}  // namespace qv
