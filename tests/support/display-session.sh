#!/bin/sh
# Runs a command inside the X display and session bus that the caller started (xvfb-run and
# dbus-run-session), with openbox as the window manager: maximising needs a real one.
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
# openbox sets the _NET_SUPPORTING_WM_CHECK property once it manages the screen.
for _ in $(seq 1 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.05
done
"$@"
status=$?
kill "$wm" 2>/dev/null
exit $status
