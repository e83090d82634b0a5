// Closing the window when the page may hold unsaved work.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quorvane {

// A close request of `window` (its close button, the window manager) first asks the page of
// `view`, through its beforeunload listeners, whether it holds work that closing would lose; if
// so the user is asked. The window closes at once when it holds none.
void guard_window_close(GtkWindow* window, WebKitWebView* view);

}  // namespace quorvane
