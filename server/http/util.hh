// HTTP helpers: JSON answers, path segments, query values.
#pragma once

#include <libsoup/soup.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.hh"

namespace qv {

// Replaces the response body.
void set_body(SoupServerMessage* msg, const char* content_type, const std::string& body);
void respond_json(SoupServerMessage* msg, int status, const json& body);
void respond_error(SoupServerMessage* msg, int status, const std::string& detail);

// Records a refusal found before the body is in (from the headers, or while it streams); the
// answer is sent once the body has been read and dropped.
void set_early_error(SoupServerMessage* msg, int status, const std::string& detail);
// Answers at once, without reading the rest of the request, and closes the connection (an
// early error where the connection cannot be taken over).
void answer_now_and_close(SoupServerMessage* msg, int status, const std::string& detail);
// The refusal recorded for msg, if any.
const std::pair<int, std::string>* early_error(SoupServerMessage* msg);

// A message waits while its handler works on another thread: its connection is not stalled.
void set_working(SoupServerMessage* msg, bool working);
bool is_working(SoupServerMessage* msg);

// Splits a raw (still percent-encoded) path into decoded segments. Empty segments from
// doubled or trailing slashes are dropped. nullopt when an escape is malformed or decodes to
// a NUL byte.
std::optional<std::vector<std::string>> split_path(const std::string& raw_path);

// Strict %XX decoding; nullopt for a malformed escape or a NUL byte.
std::optional<std::string> percent_decode(const std::string& s);

// The query's name/value pairs in order, form-decoded ('+' is a space; an encoded NUL is
// kept, for the reader to refuse).
std::vector<std::pair<std::string, std::string>> decode_query(const char* query);

}  // namespace qv
