#!/bin/sh
# Runs a command inside the X display that the caller started (xvfb-run), on a session bus of its
# own and with openbox as the window manager: maximising needs a real one.
#
# The bus is ours rather than dbus-run-session's because the services it starts on demand (the
# accessibility bus and registry that WebKit asks for) inherit the bus's standard streams: with
# the test runner's pipe among them, a helper that outlives the test keeps the runner waiting for
# the end of its output. Our bus writes to /dev/null, and everything it started ends with it.
set -u
state=$(mktemp -d)
dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$state/address" \
  </dev/null >/dev/null 2>&1 &
bus=$!
for _ in $(seq 1 100); do
  [ -s "$state/address" ] && break
  sleep 0.05
done
if [ ! -s "$state/address" ]; then
  echo "display-session: the session bus did not start" >&2
  kill "$bus" 2>/dev/null
  rm -rf "$state"
  exit 1
fi
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$state/address")
export DBUS_SESSION_BUS_ADDRESS

openbox --sm-disable </dev/null >/dev/null 2>&1 &
wm=$!
# openbox sets the _NET_SUPPORTING_WM_CHECK property once it manages the screen.
for _ in $(seq 1 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.05
done

"$@"
status=$?

# Children before parents, so that none is left to start another.
descendants() {
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    descendants "$child"
    echo "$child"
  done
}
helpers=$(descendants "$bus")
kill "$wm" $helpers "$bus" 2>/dev/null
sleep 0.2
kill -9 $helpers "$bus" 2>/dev/null
wait "$wm" "$bus" 2>/dev/null
rm -rf "$state"
exit $status
