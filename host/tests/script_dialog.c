/* script_dialog TITLE [TIMEOUT_MS]
 * Waits until a mapped dialog titled TITLE of the window titled TITLE exists on $DISPLAY and
 * prints what a window manager sees of it: "owner TITLE", "type dialog|normal|other", "modal
 * yes|no". Exits 0 once printed, 1 when no such dialog appeared in time. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "../tools/x11_window.h"

/* True when the window's atom-list property NAME holds the atom VALUE. */
static int has_atom(Display *d, Window w, const char *name, const char *value) {
  Atom type, want = XInternAtom(d, value, False);
  int format, found = 0;
  unsigned long n = 0, rest = 0;
  unsigned char *data = NULL;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 64, False, XA_ATOM, &type, &format, &n, &rest, &data) !=
          Success ||
      !data)
    return 0;
  for (unsigned long i = 0; i < n && !found; ++i) found = ((Atom *)data)[i] == want;
  XFree(data);
  return found;
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: script_dialog TITLE [TIMEOUT_MS]\n");
    return 2;
  }
  long deadline = now_ms() + (argc > 2 ? atol(argv[2]) : 20000);
  tolerate_vanishing_windows();
  Display *d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "script_dialog: cannot open display\n");
    return 2;
  }
  Window w;
  while (!(w = find_dialog(d, DefaultRootWindow(d), argv[1]))) {
    if (now_ms() > deadline) {
      fprintf(stderr, "script_dialog: no dialog titled %s of a window titled %s\n", argv[1], argv[1]);
      return 1;
    }
    pause_ms(50);
  }
  char *owner = NULL;
  XFetchName(d, transient_for(d, w), &owner);
  printf("owner %s\n", owner ? owner : "");
  if (owner) XFree(owner);
  const char *type = has_atom(d, w, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG")   ? "dialog"
                     : has_atom(d, w, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL") ? "normal"
                                                                                           : "other";
  printf("type %s\n", type);
  printf("modal %s\n", has_atom(d, w, "_NET_WM_STATE", "_NET_WM_STATE_MODAL") ? "yes" : "no");
  XCloseDisplay(d);
  return 0;
}
