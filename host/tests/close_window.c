/* close_window TITLE [TIMEOUT_MS]
 * Waits until a mapped top-level window titled TITLE exists on $DISPLAY, prints its size, then
 * asks it to close the way a window manager does (WM_DELETE_WINDOW). Exits 0 once the request is
 * sent, 1 when no such window appeared in time. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static Window find_window(Display *d, Window w, const char *title) {
  char *name = NULL;
  XWindowAttributes attr;
  if (XFetchName(d, w, &name) && name) {
    int match = strcmp(name, title) == 0;
    XFree(name);
    if (match && XGetWindowAttributes(d, w, &attr) && attr.map_state == IsViewable) return w;
  }
  Window root, parent, *children = NULL;
  unsigned int n = 0;
  Window found = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &n)) {
    for (unsigned int i = 0; i < n && !found; ++i) found = find_window(d, children[i], title);
    if (children) XFree(children);
  }
  return found;
}

static long now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: close_window TITLE [TIMEOUT_MS]\n");
    return 2;
  }
  long deadline = now_ms() + (argc > 2 ? atol(argv[2]) : 20000);
  Display *d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "close_window: cannot open display\n");
    return 2;
  }
  Window w = 0;
  while (!(w = find_window(d, DefaultRootWindow(d), argv[1]))) {
    if (now_ms() > deadline) {
      fprintf(stderr, "close_window: no window titled %s\n", argv[1]);
      return 1;
    }
    struct timespec pause = {0, 50 * 1000 * 1000};
    nanosleep(&pause, NULL);
  }
  XWindowAttributes attr;
  XGetWindowAttributes(d, w, &attr);
  printf("%dx%d\n", attr.width, attr.height);
  fflush(stdout);

  XEvent ev;
  memset(&ev, 0, sizeof ev);
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &ev);
  XSync(d, False);
  XCloseDisplay(d);
  return 0;
}
