// The JSON type every layer uses: ordered, so members come out in the order they were set.
#pragma once

#include <nlohmann/json.hpp>

namespace qv {

using json = nlohmann::ordered_json;

}  // namespace qv
