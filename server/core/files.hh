// File helpers shared by the domains.
#pragma once

#include <string>

namespace qv {

// Removes a file tree; errors are ignored (the tree may be partly gone already).
void remove_tree(const std::string& path);

}  // namespace qv
