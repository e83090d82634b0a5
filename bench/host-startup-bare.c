/* Baseline for the start-up benchmark: the least a GTK + WebKitGTK program needs to show the same
 * page. One 1200 x 800 window, one web view with default settings, the built page served from disk
 * through a URI scheme (the page refers to its files by absolute paths, which file:// cannot
 * resolve). Reports first paint exactly as the host's bench build does.
 * usage: host-startup-bare <page dir> */
#include "first_paint_probe.h"

static const char *page_dir;

static void serve(WebKitURISchemeRequest *request, gpointer data) {
  (void)data;
  const char *path = webkit_uri_scheme_request_get_path(request);
  if (!path || !path[1]) path = "/index.html";
  char *file_name = g_build_filename(page_dir, path, NULL);
  GFile *file = g_file_new_for_path(file_name);
  GError *error = NULL;
  GFileInputStream *stream = g_file_read(file, NULL, &error);
  if (!stream) {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  } else {
    GFileInfo *info = g_file_input_stream_query_info(stream, G_FILE_ATTRIBUTE_STANDARD_SIZE, NULL, NULL);
    const char *type = g_str_has_suffix(path, ".html")  ? "text/html"
                       : g_str_has_suffix(path, ".js")  ? "text/javascript"
                       : g_str_has_suffix(path, ".css") ? "text/css"
                       : g_str_has_suffix(path, ".svg") ? "image/svg+xml"
                                                        : "application/octet-stream";
    webkit_uri_scheme_request_finish(request, G_INPUT_STREAM(stream), info ? g_file_info_get_size(info) : -1, type);
    if (info) g_object_unref(info);
    g_object_unref(stream);
  }
  g_object_unref(file);
  g_free(file_name);
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <page dir>\n", argv[0]);
    return 2;
  }
  page_dir = argv[1];
  gtk_init(NULL, NULL);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), "bare", serve, NULL, NULL);
  GtkWidget *view = webkit_web_view_new();
  first_paint_probe_attach(WEBKIT_WEB_VIEW(view));
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
