// Fresh identifiers for stored rows and scratch files.
#pragma once

#include <string>

namespace qv {

// A random UUID as text, e.g. 0e7a3bd4-58f6-4c2b-9b1e-2d6f0a7c9e41.
std::string new_id();

}  // namespace qv
