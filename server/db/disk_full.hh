// A full disk, whoever met it: the database (SQLITE_FULL) or a file write (ENOSPC, EDQUOT), so
// that every part answers it the same way (507, "No space left on the server").
#pragma once

#include <exception>

namespace qv {

bool is_disk_full(const std::exception& e);
bool is_disk_full(const std::exception_ptr& e);

}  // namespace qv
