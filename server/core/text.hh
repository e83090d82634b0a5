// Texts compared whatever their case.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// Case-folded (Unicode, not only ASCII) and composed, so that two spellings of a name that
// differ only in case are the same; text that is not UTF-8 is kept as it is.
std::string casefold(std::string_view text);

}  // namespace qv
