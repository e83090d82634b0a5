// JSON written straight to text, for the long lists whose rendering must stay cheap (the job
// list, the meetings list): the same text the json type would write. Texts must be valid UTF-8
// (the server checks what comes in).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

void append_json_string(std::string& out, std::string_view text);
void append_json_number(std::string& out, double number);
// The text, or null.
void append_json_nullable(std::string& out, const std::optional<std::string>& text);

}  // namespace qv
