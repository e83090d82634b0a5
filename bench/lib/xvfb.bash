# Shared by the desktop benchmarks: a work folder ($WORK) and a private X server on $DISPLAY, both
# gone on exit.
# usage: source it, then start_xvfb NAME (NAME prefixes the error message)
WORK=$(mktemp -d)
XVFB_PID=
cleanup() {
  [[ -n $XVFB_PID ]] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.log" &
  XVFB_PID=$!
  for _ in $(seq 100); do [[ -s $WORK/display ]] && break; sleep 0.05; done
  [[ -s $WORK/display ]] || { echo "$1: Xvfb did not start" >&2; cat "$WORK/xvfb.log" >&2; exit 1; }
  export DISPLAY=":$(head -1 "$WORK/display")"
  unset WAYLAND_DISPLAY
  # No session bus: with dbus-x11 installed GLib would start one per program for the display.
  export DBUS_SESSION_BUS_ADDRESS=disabled:
}
