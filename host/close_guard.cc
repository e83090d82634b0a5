#include "close_guard.hh"

#include "script_dialogs.hh"

namespace quorvane {
namespace {

// The page's own beforeunload listeners decide, as they would for a real unload; a listener that
// cancels the event or sets a return value says that work would be lost.
constexpr char kHoldsWork[] = R"js((() => {
  let e;
  try {
    e = document.createEvent('BeforeUnloadEvent');
    e.initEvent('beforeunload', false, true);
  } catch {
    e = new Event('beforeunload', { cancelable: true });
  }
  window.dispatchEvent(e);
  return e.defaultPrevented || (typeof e.returnValue === 'string' && e.returnValue !== '');
})())js";

// A page that has not answered by then may be busy with the very work it holds: the user is asked.
constexpr guint kAnswerMs = 2000;

// WebKit's own close (webkit_web_view_try_close) gives the page 50 ms to answer and then closes
// without asking, which a busy page on a loaded machine misses; hence this guard of our own.
struct CloseGuard;

// One question to the page; the answer may come after the guard is gone, or no longer wanted.
struct Check {
  CloseGuard* guard;
};

struct CloseGuard {
  GtkWindow* window;
  WebKitWebView* view;
  Check* check = nullptr;  // while the page is being asked
  guint timeout = 0;
  GtkWidget* question = nullptr;  // while the user is being asked
};

void end_check(CloseGuard* guard) {
  if (guard->timeout) g_source_remove(guard->timeout);
  guard->timeout = 0;
  if (guard->check) guard->check->guard = nullptr;  // its answer frees it
  guard->check = nullptr;
}

void on_question_response(GtkDialog* box, int response, gpointer data) {
  auto* guard = static_cast<CloseGuard*>(data);
  guard->question = nullptr;
  gtk_widget_destroy(GTK_WIDGET(box));
  if (response == GTK_RESPONSE_OK) gtk_widget_destroy(GTK_WIDGET(guard->window));
}

void ask_user(CloseGuard* guard) {
  end_check(guard);
  guard->question = new_leave_question(guard->window);
  g_signal_connect(guard->question, "response", G_CALLBACK(on_question_response), guard);
  gtk_widget_show_all(guard->question);
}

void on_answer(GObject* view, GAsyncResult* result, gpointer data) {
  auto* check = static_cast<Check*>(data);
  CloseGuard* guard = check->guard;
  if (guard) guard->check = nullptr;
  delete check;
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  // A page that cannot answer (none loaded, its process gone) holds nothing that could be kept.
  const bool holds_work = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
  if (error) g_error_free(error);
  if (value) g_object_unref(value);
  if (!guard) return;  // the window is gone, or the user is being asked already
  end_check(guard);
  if (holds_work) {
    ask_user(guard);
  } else {
    gtk_widget_destroy(GTK_WIDGET(guard->window));
  }
}

gboolean on_no_answer(gpointer data) {
  auto* guard = static_cast<CloseGuard*>(data);
  guard->timeout = 0;
  ask_user(guard);
  return G_SOURCE_REMOVE;
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* guard = static_cast<CloseGuard*>(data);
  if (guard->question) {
    gtk_window_present(GTK_WINDOW(guard->question));
  } else if (!guard->check) {
    guard->check = new Check{guard};
    guard->timeout = g_timeout_add(kAnswerMs, on_no_answer, guard);
    webkit_web_view_evaluate_javascript(guard->view, kHoldsWork, -1, nullptr, nullptr, nullptr, on_answer,
                                        guard->check);
  }
  return TRUE;
}

void free_guard(gpointer data) {
  auto* guard = static_cast<CloseGuard*>(data);
  end_check(guard);
  delete guard;
}

}  // namespace

void guard_window_close(GtkWindow* window, WebKitWebView* view) {
  auto* guard = new CloseGuard{window, view};
  g_object_set_data_full(G_OBJECT(window), "quorvane-close-guard", guard, free_guard);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), guard);
}

}  // namespace quorvane
