/* type_text [--dialog] TITLE ACTION...
 * Works the mapped top-level window whose title contains TITLE on $DISPLAY (with --dialog: the
 * dialog titled TITLE of the window titled TITLE) as a user's mouse and keyboard would, through
 * the X server (XTEST). Actions, done in order:
 *   click X Y    press and release the left button at X,Y inside the window
 *   move X Y     move the pointer to X,Y inside the window (out of the way of hover effects)
 *   key COMBO    press a key with modifiers, such as ctrl+a, shift+Tab or Return
 *   text STRING  type printable ASCII characters
 * Exits 0 once everything is delivered, 1 when there is no such window, 2 on bad arguments. */
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include "x11_window.h"

static void press(Display *d, KeyCode k, int down) { XTestFakeKeyEvent(d, k, down, 0); }

/* Moves the pointer to X,Y of the window; the events carry screen positions. */
static void move_to(Display *d, Window w, int x, int y) {
  int sx, sy;
  Window child;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), x, y, &sx, &sy, &child);
  XTestFakeMotionEvent(d, DefaultScreen(d), sx, sy, 0);
  XSync(d, False);
  pause_ms(50);
}

/* Presses KEY with the modifiers held; shift is added when the key's symbol sits on its shifted level. */
static int key_combo(Display *d, KeySym key, const KeySym *mods, int nmods) {
  KeyCode k = XKeysymToKeycode(d, key);
  if (!k) return 0;
  int shift = XkbKeycodeToKeysym(d, k, 0, 0) != key && XkbKeycodeToKeysym(d, k, 0, 1) == key;
  KeyCode shift_code = XKeysymToKeycode(d, XK_Shift_L);
  for (int i = 0; i < nmods; ++i) press(d, XKeysymToKeycode(d, mods[i]), True);
  if (shift) press(d, shift_code, True);
  press(d, k, True);
  press(d, k, False);
  if (shift) press(d, shift_code, False);
  for (int i = nmods - 1; i >= 0; --i) press(d, XKeysymToKeycode(d, mods[i]), False);
  XSync(d, False);
  pause_ms(15);
  return 1;
}

/* "ctrl+shift+Tab": modifier names, then an X key name or a single character. */
static int parse_combo(const char *spec, KeySym *key, KeySym *mods, int *nmods) {
  char buf[128];
  snprintf(buf, sizeof buf, "%s", spec);
  *nmods = 0;
  char *part = buf, *plus;
  while ((plus = strchr(part, '+')) && plus[1] != '\0') {
    *plus = '\0';
    KeySym m = !strcasecmp(part, "ctrl")    ? XK_Control_L
               : !strcasecmp(part, "shift") ? XK_Shift_L
               : !strcasecmp(part, "alt")   ? XK_Alt_L
                                            : NoSymbol;
    if (m == NoSymbol || *nmods == 3) return 0;
    mods[(*nmods)++] = m;
    part = plus + 1;
  }
  *key = strlen(part) == 1 ? (KeySym)(unsigned char)part[0] : XStringToKeysym(part);
  return *key != NoSymbol;
}

static int usage(void) {
  fprintf(stderr, "usage: type_text [--dialog] TITLE [click X Y | move X Y | key COMBO | text STRING]...\n");
  return 2;
}

int main(int argc, char **argv) {
  int dialog = argc > 1 && !strcmp(argv[1], "--dialog");
  argv += dialog;
  argc -= dialog;
  if (argc < 3) return usage();
  Display *d = XOpenDisplay(NULL);
  int ev, er, major, minor;
  if (!d || !XTestQueryExtension(d, &ev, &er, &major, &minor)) {
    fprintf(stderr, "type_text: no display with the XTEST extension\n");
    return 2;
  }
  Window w = dialog ? find_dialog(d, DefaultRootWindow(d), argv[1]) : find_window(d, DefaultRootWindow(d), argv[1], 0);
  if (!w) {
    fprintf(stderr, "type_text: no window titled %s\n", argv[1]);
    return 1;
  }
  XRaiseWindow(d, w);
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  XSync(d, False);
  pause_ms(100);

  for (int i = 2; i < argc;) {
    const char *action = argv[i];
    if ((!strcmp(action, "click") || !strcmp(action, "move")) && i + 2 < argc) {
      move_to(d, w, atoi(argv[i + 1]), atoi(argv[i + 2]));
      if (action[0] == 'c') {
        XTestFakeButtonEvent(d, 1, True, 0);
        XTestFakeButtonEvent(d, 1, False, 0);
        XSync(d, False);
        pause_ms(100);
      }
      i += 3;
    } else if (!strcmp(action, "key") && i + 1 < argc) {
      KeySym key, mods[3];
      int nmods;
      if (!parse_combo(argv[i + 1], &key, mods, &nmods) || !key_combo(d, key, mods, nmods)) {
        fprintf(stderr, "type_text: cannot press %s\n", argv[i + 1]);
        return 2;
      }
      i += 2;
    } else if (!strcmp(action, "text") && i + 1 < argc) {
      for (const char *c = argv[i + 1]; *c; ++c) {
        /* Printable ASCII characters are their own key symbols. */
        if (*c < 0x20 || *c > 0x7e || !key_combo(d, (KeySym)*c, NULL, 0)) {
          fprintf(stderr, "type_text: cannot type '%c'\n", *c);
          return 2;
        }
      }
      i += 2;
    } else {
      return usage();
    }
  }
  XCloseDisplay(d);
  return 0;
}
