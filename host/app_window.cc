/*
 * Builds the GTK window around a WebKit view and connects the handlers that decide what the view
 * may load, show and save. Requests for the app's own scheme are answered from the embedded assets
 * in the context. Origins seen in the page's resource loads are collected in a set owned by the
 * view, and the navigation handler consults that set to tell the page's servers from other
 * addresses. Downloads pass through a handler that picks the destination, then through ones that
 * report failure or completion. The handlers are in place before the start page is loaded.
 */
#include "app_window.hh"

#include <glib/gstdio.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <set>
#include <string>

#include "asset_scheme.hh"
#include "close_guard.hh"
#include "download_name.hh"
#include "navigation_policy.hh"
#include "notifications.hh"
#include "script_dialogs.hh"
#ifdef QUORVANE_FIRST_PAINT_PROBE
#include "first_paint_probe.h"
#endif

namespace quorvane {
namespace {

// WebKit calls this for a request under kScheme; user_data is the context pointer given at
// registration.
void serve_request(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto* ctx = static_cast<const AppContext*>(user_data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto served = serve_asset(ctx->assets, path ? path : "");
  if (!served) {
    // The error remains this function's to free after the request has been finished with it.
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "embedded asset unreadable");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const gsize size = served->body.size();
  // g_bytes_new copies the body, so the stream can still be read after served is destroyed on
  // return.
  GBytes* bytes = g_bytes_new(served->body.data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, std::string(served->content_type).c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These drop only the local references; whatever still uses the objects holds its own.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// GLib returns null when no download folder is configured, in which case ~/Downloads is used. The
// configured path belongs to GLib and is not freed, while the built fallback is.
std::string download_dir() {
  if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return dir;
  gchar* fallback = g_build_filename(g_get_home_dir(), "Downloads", nullptr);
  std::string dir = fallback;
  g_free(fallback);
  return dir;
}

// The answer is known by now: what is not a file (a server's page, an error) is dropped before
// anything is written.
bool is_file(WebKitDownload* download) {
  // Without a response there is nothing to judge by, so it counts as no file and the download is
  // cancelled.
  WebKitURIResponse* response = webkit_download_get_response(download);
  if (!response) return false;
  char* disposition = nullptr;
  if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response)) {
    soup_message_headers_get_content_disposition(headers, &disposition, nullptr);
  }
  const char* uri = webkit_uri_response_get_uri(response);
  const bool file =
      is_saved_download(uri ? uri : "", webkit_uri_response_get_status_code(response), disposition ? disposition : "");
  g_free(disposition);
  if (!file) {
    std::fprintf(stderr, "Quorvane: not saved, %s answered no file (HTTP %u)\n", uri ? uri : "(none)",
                 webkit_uri_response_get_status_code(response));
  }
  return file;
}

// Returning TRUE tells WebKit that the destination has been settled here, whether by cancelling or
// by setting one.
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  if (!is_file(download)) {
    // Cancelling emits "failed" with the cancelled-by-user code, which on_download_failed does not
    // report again.
    webkit_download_cancel(download);
    return TRUE;
  }
  const std::string dir = download_dir();
  g_mkdir_with_parents(dir.c_str(), 0755);
  // The suggested name is first reduced by plain_download_name, then checked against the folder
  // through the callback, which answers whether a candidate already exists there.
  const std::string name =
      unused_download_name(plain_download_name(suggested ? suggested : ""), [&dir](const std::string& candidate) {
        gchar* p = g_build_filename(dir.c_str(), candidate.c_str(), nullptr);
        const bool taken = g_file_test(p, G_FILE_TEST_EXISTS);
        g_free(p);
        return taken;
      });
  gchar* path = g_build_filename(dir.c_str(), name.c_str(), nullptr);
  // The destination is handed over as a file URI, and on_download_finished converts it back to a
  // path.
  gchar* uri = g_filename_to_uri(path, nullptr, nullptr);
  // Overwriting stays off: should the name be taken in the meantime, the download fails
  // rather than replace the user's file.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  g_free(path);
  return TRUE;
}

// Key of a mark on the download object, set by on_download_failed and read by
// on_download_finished.
constexpr const char* kDownloadFailed = "quorvane-download-failed";

void on_download_failed(WebKitDownload* download, GError* error, gpointer) {
  // WebKit emits "finished" after "failed" as well. The mark is set before the early return so
  // that a cancelled download is not announced as saved either.
  g_object_set_data(G_OBJECT(download), kDownloadFailed, GINT_TO_POINTER(1));
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) return;  // said already
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  const char* dest = webkit_download_get_destination(download);
  std::fprintf(stderr, "Quorvane: download of %s to %s failed: %s\n", uri ? uri : "(none)", dest ? dest : "(none)",
               error->message);
}

// Said once the file is whole under its name: the engine writes it beside, under the name with
// ".wkdownload" added, and renames it at the end; a copy of that name still there is removed.
void on_download_finished(WebKitDownload* download, gpointer) {
  if (g_object_get_data(G_OBJECT(download), kDownloadFailed)) return;
  const char* uri = webkit_download_get_destination(download);
  // A missing destination, or one that is not a local file URI, gives null and ends the handler
  // without a message.
  gchar* path = uri ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr;
  if (!path) return;
  const std::string partial = std::string(path) + ".wkdownload";
  if (g_file_test(partial.c_str(), G_FILE_TEST_EXISTS) && g_remove(partial.c_str()) != 0)
    std::fprintf(stderr, "Quorvane: cannot remove %s\n", partial.c_str());
  std::fprintf(stderr, "Quorvane: saved %s\n", path);
  g_free(path);
}

// Connected per download, since these signals belong to the download and not to the web context.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), nullptr);
}

using ServerOrigins = std::set<std::string>;

// The servers the page talks to: the one it is connected to, and the others it checks.
void on_resource_load_started(WebKitWebView*, WebKitWebResource*, WebKitURIRequest* request, gpointer data) {
  const char* uri = webkit_uri_request_get_uri(request);
  std::string origin = http_origin(uri ? uri : "");
  // Empty origins are left out, so an address without one can never match in on_decide_policy. The
  // set stores a repeated origin once.
  if (!origin.empty()) static_cast<ServerOrigins*>(data)->insert(std::move(origin));
}

// The window shows only the app's own pages; what else the page or the user would navigate to
// (a link to another origin, a file dropped outside the page's drop zone) is refused, except the
// files handed out: in-memory objects, and the page's servers' files behind followed links.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  // FALSE leaves the other decision type, the one about responses, to WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const bool link = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  const auto* servers = static_cast<const ServerOrigins*>(data);
  const bool known = servers->count(http_origin(uri ? uri : "")) > 0;
  // Every verdict settles the decision at once, and TRUE then keeps WebKit from applying its
  // default to it.
  switch (decide_navigation({uri ? uri : "", type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION, link, known})) {
    case NavigationVerdict::show:
      webkit_policy_decision_use(decision);
      break;
    case NavigationVerdict::download:
      webkit_policy_decision_download(decision);
      break;
    case NavigationVerdict::refuse:
      webkit_policy_decision_ignore(decision);
      break;
  }
  return TRUE;
}

// Runs when the page closes itself, as with window.close(). Destroying the window emits no
// delete-event, so the question attached by guard_window_close is not asked on this path.
void on_close_request(WebKitWebView*, gpointer window) { gtk_widget_destroy(GTK_WIDGET(window)); }

#ifdef QUORVANE_AUTOMATION
// Hands the session the existing view instead of opening another window.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer view) { return WEBKIT_WEB_VIEW(view); }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, kProductName);
  // These numbers repeat kVersion, "1.0.0", and have to be changed together with it.
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), view);
}
#endif

// Rows are n * 4 bytes apart with no padding, so the pixel data must hold n * n * 4 bytes. The
// pixbuf keeps its own reference to the bytes, and the caller owns the returned pixbuf.
GdkPixbuf* make_icon(const Identity& id) {
  const int n = id.icon_size;
  GBytes* pixels = g_bytes_new(id.icon.data(), id.icon.size());
  GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, n, n, n * 4);
  g_bytes_unref(pixels);
  return icon;
}

}  // namespace

// Must run after GTK has been initialised. Handlers keep pointers to the context, the window and
// the view, so the order of creation and the ownership noted below matter.
GtkWidget* create_app_window(const AppContext& ctx, const HostOptions& options) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(window);
  gtk_widget_set_name(window, ctx.window.label.c_str());
  gtk_window_set_role(win, ctx.window.label.c_str());
  gtk_window_set_title(win, ctx.window.title.c_str());
  gtk_window_set_default_size(win, ctx.window.width, ctx.window.height);
  GdkGeometry hints{};
  hints.min_width = ctx.window.min_width;
  hints.min_height = ctx.window.min_height;
  gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(win, ctx.window.resizable);
  gtk_window_set_decorated(win, ctx.window.decorated);
  GdkPixbuf* icon = make_icon(ctx.identity);
  gtk_window_set_icon(win, icon);
  g_object_unref(icon);
  // However the window comes to be destroyed, by the user, the page or the close guard, the main
  // loop ends here.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  // The folders can be given only when the manager is constructed, and the web context built from
  // it keeps a reference.
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", ctx.storage.data_dir.c_str(), "base-cache-directory",
                                      ctx.storage.cache_dir.c_str(), nullptr);
  WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // The context is passed by pointer and not copied. The const_cast only fits it into a gpointer;
  // serve_request casts it back to const.
  webkit_web_context_register_uri_scheme(web, kScheme, serve_request, const_cast<AppContext*>(&ctx), nullptr);
  g_signal_connect(web, "download-started", G_CALLBACK(on_download_started), nullptr);

  // Both properties are construct-only, so they have to be given to g_object_new and cannot be set
  // afterwards.
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "is-controlled-by-automation",
                                            options.automation, nullptr));
  auto* servers = new ServerOrigins;
  // Ties the set's lifetime to the view, whose two handlers share it: resource loads add to it and
  // navigation decisions read it.
  g_object_set_data_full(G_OBJECT(view), "quorvane-servers", servers,
                         [](gpointer p) { delete static_cast<ServerOrigins*>(p); });
  g_signal_connect(view, "resource-load-started", G_CALLBACK(on_resource_load_started), servers);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), servers);
  g_signal_connect(view, "close", G_CALLBACK(on_close_request), window);
  guard_window_close(win, WEBKIT_WEB_VIEW(view));
  attach_script_dialogs(WEBKIT_WEB_VIEW(view), win);
  allow_own_notifications(web, WEBKIT_WEB_VIEW(view), win);
#ifdef QUORVANE_AUTOMATION
  // The context must allow automation before a driver can start a session; the view made above is
  // then handed to that session.
  if (options.automation) {
    webkit_web_context_set_automation_allowed(web, TRUE);
    g_signal_connect(web, "automation-started", G_CALLBACK(on_automation_started), view);
  }
#endif
#ifdef QUORVANE_FIRST_PAINT_PROBE
  first_paint_probe_attach(WEBKIT_WEB_VIEW(view));
#endif
  gtk_container_add(GTK_CONTAINER(window), view);
  g_object_unref(web);  // the view keeps it

  // Loading comes after the scheme and handlers are set up, so the first page's requests and
  // navigation already go through them.
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), ctx.start_uri.c_str());
  gtk_widget_show_all(window);
  gtk_window_present(win);
  // Puts keyboard input in the page without a click first.
  gtk_widget_grab_focus(view);
  return window;
}

}  // namespace quorvane
