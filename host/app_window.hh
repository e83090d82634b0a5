// The one window and its web view.
#pragma once

#include <gtk/gtk.h>

#include "app_context.hh"

namespace quorvane {

struct HostOptions {
  // Only the automation build can set this: it lets WebKitWebDriver drive the window.
  bool automation = false;
};

// Creates the window from the context, with its web view pointed at the start page, and shows it.
// Closing the window quits the GTK main loop. The context must outlive the window.
GtkWidget* create_app_window(const AppContext& ctx, const HostOptions& options);

}  // namespace quorvane
