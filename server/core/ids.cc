/*
 * Draws an id from GLib and copies it before freeing GLib's buffer.
 */
#include "core/ids.hh"

#include <glib.h>

namespace qv {

std::string new_id() {
  char* uuid = g_uuid_string_random();
  std::string id = uuid;
  g_free(uuid);
  return id;
}

}  // namespace qv
