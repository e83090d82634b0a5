/*
 * Validates, folds and then composes text with GLib, so that matching names are equal byte for
 * byte.
 */
#include "core/text.hh"

#include <glib.h>

namespace qv {

std::string casefold(std::string_view text) {
  if (!g_utf8_validate(text.data(), gssize(text.size()), nullptr)) return std::string(text);
  gchar* folded = g_utf8_casefold(text.data(), gssize(text.size()));
  // Folding does not settle how accented letters are composed, so NFC comes after it.
  gchar* composed = g_utf8_normalize(folded, -1, G_NORMALIZE_NFC);
  std::string out = composed ? composed : folded;
  g_free(composed);
  g_free(folded);
  return out;
}

}  // namespace qv
