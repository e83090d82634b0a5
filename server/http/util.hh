// Small helpers shared by the route files: JSON answers, path segments, times, files.
#pragma once

#include <libsoup/soup.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace qv {

using json = nlohmann::ordered_json;

// Replaces the response body.
void set_body(SoupServerMessage* msg, const char* content_type, const std::string& body);
void respond_json(SoupServerMessage* msg, int status, const json& body);
void respond_error(SoupServerMessage* msg, int status, const std::string& detail);

// Splits a raw (still percent-encoded) path into decoded segments. Empty segments from
// doubled or trailing slashes are dropped. nullopt when an escape is malformed or decodes to
// a NUL byte.
std::optional<std::vector<std::string>> split_path(const std::string& raw_path);

// Strict %XX decoding; nullopt for a malformed escape or a NUL byte.
std::optional<std::string> percent_decode(const std::string& s);

// Value of the first query parameter of that name (form-decoded: '+' is a space, and an
// encoded NUL is kept), if present.
std::optional<std::string> query_param(SoupServerMessage* msg, const char* name);

// Current time as ISO 8601 UTC text, e.g. 2026-05-01T12:00:00Z.
std::string now_iso8601();

// Removes a file tree; errors are ignored (the tree may be partly gone already).
void remove_tree(const std::string& path);

}  // namespace qv
