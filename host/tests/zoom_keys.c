/* zoom_keys TITLE
 * Focuses the mapped top-level window whose title contains TITLE on $DISPLAY and presses, through the X server
 * as a keyboard and mouse would, the keys browsers zoom with: Ctrl+plus, Ctrl+equal, Ctrl+keypad
 * plus, Ctrl+minus, and Ctrl with the scroll wheel. Exits 0 once all are delivered. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "../tools/x11_window.h"

static void chord(Display *d, KeySym modifier, KeySym key, int shift) {
  KeyCode m = XKeysymToKeycode(d, modifier), s = XKeysymToKeycode(d, XK_Shift_L), k = XKeysymToKeycode(d, key);
  XTestFakeKeyEvent(d, m, True, 0);
  if (shift) XTestFakeKeyEvent(d, s, True, 0);
  XTestFakeKeyEvent(d, k, True, 0);
  XTestFakeKeyEvent(d, k, False, 0);
  if (shift) XTestFakeKeyEvent(d, s, False, 0);
  XTestFakeKeyEvent(d, m, False, 0);
  XSync(d, False);
  pause_ms(50);
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: zoom_keys TITLE\n");
    return 2;
  }
  Display *d = XOpenDisplay(NULL);
  int ev, er, major, minor;
  if (!d || !XTestQueryExtension(d, &ev, &er, &major, &minor)) {
    fprintf(stderr, "zoom_keys: no display with the XTEST extension\n");
    return 2;
  }
  Window w = find_window(d, DefaultRootWindow(d), argv[1], 0);
  if (!w) {
    fprintf(stderr, "zoom_keys: no window titled %s\n", argv[1]);
    return 1;
  }
  XWindowAttributes attr;
  XGetWindowAttributes(d, w, &attr);
  XRaiseWindow(d, w);
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  XWarpPointer(d, None, w, 0, 0, 0, 0, attr.width / 2, attr.height / 2);
  XSync(d, False);
  pause_ms(100);

  chord(d, XK_Control_L, XK_plus, 1);
  chord(d, XK_Control_L, XK_equal, 0);
  chord(d, XK_Control_L, XK_KP_Add, 0);
  chord(d, XK_Control_L, XK_minus, 0);
  chord(d, XK_Control_L, XK_plus, 1);
  KeyCode ctrl = XKeysymToKeycode(d, XK_Control_L);
  XTestFakeKeyEvent(d, ctrl, True, 0);
  for (int i = 0; i < 3; ++i) {
    XTestFakeButtonEvent(d, 4, True, 0); /* wheel up */
    XTestFakeButtonEvent(d, 4, False, 0);
  }
  XTestFakeKeyEvent(d, ctrl, False, 0);
  XSync(d, False);
  XCloseDisplay(d);
  return 0;
}
