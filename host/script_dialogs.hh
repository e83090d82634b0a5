// The page's alert, confirm and prompt dialogs, as the app's own dialogs.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quorvane {

// Shows each script dialog of `view` as a GTK dialog modal to `window` and titled as it is.
void attach_script_dialogs(WebKitWebView* view, GtkWindow* window);

// The question asked before the page's unsaved work is dropped, modal to `window`, not yet shown:
// it answers GTK_RESPONSE_OK for "Leave"; Enter, Escape and "Stay" keep the work.
GtkWidget* new_leave_question(GtkWindow* window);

}  // namespace quorvane
