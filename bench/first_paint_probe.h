/* The first-paint signal of the start-up benchmark, shared by the host's bench build and the bare
 * baseline so that both report the very same event: once the page has loaded, two animation frames
 * later (the first frame with the loaded page has then been painted), the page posts a message and
 * the program prints the wall-clock time in microseconds and quits. */
#pragma once

#include <gtk/gtk.h>
#include <stdio.h>
#include <webkit2/webkit2.h>

static const char first_paint_probe_script[] =
    "(() => {"
    "  const post = () => window.webkit.messageHandlers.firstPaint.postMessage("
    "      String(document.getElementById('root') ? document.getElementById('root').childElementCount : -1));"
    "  const report = () => requestAnimationFrame(() => requestAnimationFrame(post));"
    "  if (document.readyState === 'complete') report(); else addEventListener('load', report, { once: true });"
    "})();";

static void first_paint_probe_message(WebKitUserContentManager *m, WebKitJavascriptResult *r, gpointer d) {
  (void)m;
  (void)d;
  char *root_children = jsc_value_to_string(webkit_javascript_result_get_js_value(r));
  printf("first-paint %" G_GINT64_FORMAT " root-children %s\n", g_get_real_time(), root_children);
  fflush(stdout);
  g_free(root_children);
  gtk_main_quit();
}

static void first_paint_probe_load(WebKitWebView *v, WebKitLoadEvent e, gpointer d) {
  (void)v;
  (void)d;
  if (e == WEBKIT_LOAD_FINISHED) {
    printf("load-finished %" G_GINT64_FORMAT "\n", g_get_real_time());
    fflush(stdout);
  }
}

static void first_paint_probe_attach(WebKitWebView *view) {
  WebKitUserContentManager *m = webkit_web_view_get_user_content_manager(view);
  WebKitUserScript *s = webkit_user_script_new(first_paint_probe_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
  webkit_user_content_manager_add_script(m, s);
  webkit_user_script_unref(s);
  g_signal_connect(m, "script-message-received::firstPaint", G_CALLBACK(first_paint_probe_message), NULL);
  webkit_user_content_manager_register_script_message_handler(m, "firstPaint");
  g_signal_connect(view, "load-changed", G_CALLBACK(first_paint_probe_load), NULL);
}
