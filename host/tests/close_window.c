/* close_window TITLE [TIMEOUT_MS]
 * Waits until a mapped top-level window titled TITLE exists on $DISPLAY, prints what a window
 * manager sees of it, then asks it to close the way a window manager does (WM_DELETE_WINDOW).
 * Exits 0 once the request is sent, 1 when no such window appeared in time.
 * Printed lines: "size WxH", "class INSTANCE CLASS", and for each icon image "icon WxH #RRGGBBAA"
 * when every pixel has that colour, "icon WxH mixed" otherwise. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "../tools/x11_window.h"

/* _NET_WM_ICON: width, height, then width * height ARGB pixels, for each image. */
static void print_icons(Display *d, Window w) {
  Atom type;
  int format;
  unsigned long n = 0, rest = 0;
  unsigned char *data = NULL;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_ICON", False), 0, 1 << 20, False, XA_CARDINAL, &type, &format,
                         &n, &rest, &data) != Success ||
      !data)
    return;
  const unsigned long *v = (const unsigned long *)data; /* format 32 arrives as longs */
  for (unsigned long i = 0; i + 2 <= n;) {
    unsigned long width = v[i], height = v[i + 1], count = width * height;
    if (i + 2 + count > n) break;
    const unsigned long *px = v + i + 2;
    int uniform = 1;
    for (unsigned long k = 1; k < count && uniform; ++k) uniform = (px[k] & 0xFFFFFFFFul) == (px[0] & 0xFFFFFFFFul);
    if (uniform && count) {
      unsigned long p = px[0];
      printf("icon %lux%lu #%02lX%02lX%02lX%02lX\n", width, height, (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF,
             (p >> 24) & 0xFF);
    } else {
      printf("icon %lux%lu mixed\n", width, height);
    }
    i += 2 + count;
  }
  XFree(data);
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: close_window TITLE [TIMEOUT_MS]\n");
    return 2;
  }
  long deadline = now_ms() + (argc > 2 ? atol(argv[2]) : 20000);
  tolerate_vanishing_windows();
  Display *d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "close_window: cannot open display\n");
    return 2;
  }
  Window w = 0;
  XWindowAttributes attr;
  while (!(w = find_window(d, DefaultRootWindow(d), argv[1], 1)) || !XGetWindowAttributes(d, w, &attr)) {
    if (now_ms() > deadline) {
      fprintf(stderr, "close_window: no window titled %s\n", argv[1]);
      return 1;
    }
    pause_ms(50);
  }
  printf("size %dx%d\n", attr.width, attr.height);
  XClassHint hint;
  if (XGetClassHint(d, w, &hint)) {
    printf("class %s %s\n", hint.res_name, hint.res_class);
    XFree(hint.res_name);
    XFree(hint.res_class);
  }
  print_icons(d, w);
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
