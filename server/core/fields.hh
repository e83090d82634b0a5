// Readers of the members of a request body. Each refuses a wrong value with a 400 ApiError
// that names the member, so a partial update can apply exactly the members it was sent.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/api_error.hh"
#include "core/json.hh"

namespace qv {

// The request body as an object, or a 400.
const json& expect_object(const json& body, const char* what = "Expected a JSON object");

inline bool has(const json& body, const char* key) { return body.contains(key); }

// What a kind of text may hold: at most max_chars characters, and no control character but,
// where the text may span lines, tab and line breaks.
struct TextKind {
  size_t max_chars;
  bool lines = false;
};
inline constexpr TextKind kKeywordText{50};        // a keyword, a category, an action's name
inline constexpr TextKind kNameText{200};          // a person, an editor, a speaker, a body
inline constexpr TextKind kTitleText{300};         // a title, a place
inline constexpr TextKind kLabelText{1000};        // a mark's label
inline constexpr TextKind kLongText{10000, true};  // a description, a motion, a transcript row
inline constexpr TextKind kPathText{4096};         // a folder on the server machine

// The one check of every text a client sends to be stored: the text as sent, or a 400 naming key.
std::string checked_text(std::string_view text, std::string_view key, TextKind kind);
// A text that must be there and not blank; kept as sent.
std::string required_text(const json& body, const char* key, TextKind kind);
// A text that may be null or empty, both meaning none.
std::optional<std::string> optional_text(const json& body, const char* key, TextKind kind);
bool boolean(const json& body, const char* key);
int64_t integer(const json& body, const char* key);

// The longest time taken where nothing tells a longer one: a week of recording.
constexpr double kMaxSeconds = 7 * 24 * 3600;
// Seconds: finite, 0 or more and at most bound (the recording's length where one is known).
double checked_seconds(const json& v, std::string_view key, double bound = kMaxSeconds);
// Seconds, or null for none.
std::optional<double> optional_seconds(const json& body, const char* key, double bound = kMaxSeconds);
// Null, a text or a number, returned as it came.
json text_or_number(const json& body, const char* key, TextKind kind);
// An ISO 8601 date or date-time: 2026-03-04, 2026-03-04T18:30, with seconds, fractions and a zone.
std::optional<std::string> optional_datetime(const json& body, const char* key);
bool is_iso_datetime(std::string_view s);

// One of a fixed set of keywords, or a 400 listing them.
template <size_t N>
std::string keyword(const json& body, const char* key, const std::array<std::string_view, N>& allowed);
std::string keyword_of(const std::string& value, const char* key, const std::string_view* allowed, size_t n);

template <size_t N>
std::string keyword(const json& body, const char* key, const std::array<std::string_view, N>& allowed) {
  const json& v = body.at(key);
  if (!v.is_string()) throw ApiError(400, std::string(key) + " must be a text");
  return keyword_of(v.get<std::string>(), key, allowed.data(), N);
}

}  // namespace qv
