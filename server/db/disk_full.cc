/*
 * Recognises a full disk by exception type and code, unwrapping an exception_ptr by rethrowing it.
 */
#include "db/disk_full.hh"

#include <system_error>

#include "db/database.hh"

namespace qv {

bool is_disk_full(const std::exception& e) {
  // The database layer stores primary codes, so plain equality is enough.
  if (auto* db = dynamic_cast<const DbError*>(&e)) return db->code == SQLITE_FULL;
  if (auto* sys = dynamic_cast<const std::system_error*>(&e))
    return sys->code() == std::errc::no_space_on_device || sys->code() == std::errc(EDQUOT);
  return false;
}

bool is_disk_full(const std::exception_ptr& e) {
  try {
    // Needs a non-null e, as rethrowing a null exception_ptr is undefined.
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return is_disk_full(x);
  } catch (...) {
    return false;
  }
}

}  // namespace qv
