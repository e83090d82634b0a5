/*
 * Grants notification permission to the origin of kStartUri up front, then hooks the view so that
 * a click on a notification presents the window.
 */
#include "notifications.hh"

#include "app_context.hh"

namespace quorvane {
namespace {

void on_clicked(WebKitNotification*, gpointer window) { gtk_window_present(GTK_WINDOW(window)); }

// Returns FALSE so that WebKit's own handler still shows the notification on the desktop.
gboolean on_show_notification(WebKitWebView*, WebKitNotification* notification, gpointer window) {
  // Bound to the window's lifetime: the handler goes when the window is finalized, so a
  // notification that outlives it cannot use a dangling pointer.
  g_signal_connect_object(notification, "clicked", G_CALLBACK(on_clicked), window, G_CONNECT_DEFAULT);
  return FALSE;
}

}  // namespace

void allow_own_notifications(WebKitWebContext* web, WebKitWebView* view, GtkWindow* window) {
  WebKitSecurityOrigin* own = webkit_security_origin_new_for_uri(kStartUri);
  GList* allowed = g_list_append(nullptr, own);
  webkit_web_context_initialize_notification_permissions(web, allowed, nullptr);
  // Frees only the list cells; the origin's reference is dropped separately.
  g_list_free(allowed);
  webkit_security_origin_unref(own);
  g_signal_connect_object(view, "show-notification", G_CALLBACK(on_show_notification), window, G_CONNECT_DEFAULT);
}

}  // namespace quorvane
