// Desktop notifications for the app's own pages.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quorvane {

// Grants the web Notifications API to the app's own origin, from the start, so that the page
// never has to ask; any other origin's request is refused (WebKit's answer to a request nobody
// handles). WebKit shows each notification on the desktop; clicking one raises `window`, and the
// page is told of the click.
void allow_own_notifications(WebKitWebContext* web, WebKitWebView* view, GtkWindow* window);

}  // namespace quorvane
