/* Finding the app's window and pacing fake input: shared by the small X11 helper programs. */
#pragma once
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <string.h>
#include <time.h>

static inline int ignore_x_error(Display *d, XErrorEvent *e) {
  (void)d;
  (void)e;
  return 0;
}

/* A window may go while the tree is walked (a program starting or closing makes and drops some):
 * asking about it then fails, and the walk goes on, instead of the default handler's exit. */
static inline void tolerate_vanishing_windows(void) { XSetErrorHandler(ignore_x_error); }

/* The mapped window below W whose title equals TITLE (or only contains it, when EXACT is 0); 0 if none. */
static inline Window find_window(Display *d, Window w, const char *title, int exact) {
  char *name = NULL;
  XWindowAttributes attr;
  if (XFetchName(d, w, &name) && name) {
    int match = exact ? strcmp(name, title) == 0 : strstr(name, title) != NULL;
    XFree(name);
    if (match && XGetWindowAttributes(d, w, &attr) && attr.map_state == IsViewable) return w;
  }
  Window root, parent, *children = NULL, found = 0;
  unsigned int n = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &n)) {
    for (unsigned int i = 0; i < n && !found; ++i) found = find_window(d, children[i], title, exact);
    if (children) XFree(children);
  }
  return found;
}

/* The window's WM_TRANSIENT_FOR: the window it is a dialog of, or 0. */
static inline Window transient_for(Display *d, Window w) {
  Window parent = 0;
  return XGetTransientForHint(d, w, &parent) ? parent : 0;
}

/* The mapped dialog below W titled TITLE (exactly) whose owner is titled TITLE too; 0 if none. */
static inline Window find_dialog(Display *d, Window w, const char *title) {
  char *name = NULL;
  XWindowAttributes attr;
  Window owner = transient_for(d, w);
  if (owner && XFetchName(d, w, &name) && name) {
    int match = strcmp(name, title) == 0;
    XFree(name);
    if (match && XGetWindowAttributes(d, w, &attr) && attr.map_state == IsViewable && XFetchName(d, owner, &name) &&
        name) {
      match = strcmp(name, title) == 0;
      XFree(name);
      if (match) return w;
    }
  }
  Window root, parent, *children = NULL, found = 0;
  unsigned int n = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &n)) {
    for (unsigned int i = 0; i < n && !found; ++i) found = find_dialog(d, children[i], title);
    if (children) XFree(children);
  }
  return found;
}

static inline long now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

static inline void pause_ms(long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, NULL);
}
