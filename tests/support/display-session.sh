#!/bin/sh
# Runs a command inside the X display that the caller started (xvfb-run), on a session bus of its
# own and with openbox as the window manager: maximising needs a real one.
#
# The bus is ours rather than dbus-run-session's because the services it starts on demand (the
# accessibility bus and registry that WebKit asks for) inherit the bus's standard streams: with
# the test runner's pipe among them, a helper that outlives the test keeps the runner waiting for
# the end of its output. Our bus writes to /dev/null, and everything it started ends with it.
set -u
# The waits below are bounded in time rather than in tries: under load one try can take long.
patience=30
state=$(mktemp -d)
bus=
wm=

# Children before parents, so that none is left to start another.
descendants() {
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    descendants "$child"
    echo "$child"
  done
}

end_session() {
  helpers=
  [ -n "$bus" ] && helpers=$(descendants "$bus")
  kill $wm $helpers $bus 2>/dev/null
  sleep 0.2
  kill -9 $helpers $bus 2>/dev/null
  wait $wm $bus 2>/dev/null
  rm -rf "$state"
}

# Fails the session with `message` and the window manager's output.
give_up() {
  echo "display-session: $1" >&2
  [ -s "$state/openbox.log" ] && sed 's/^/openbox: /' "$state/openbox.log" >&2
  end_session
  exit 1
}

# Runs the check `$1` until it holds, or until `patience` seconds have passed or the process `$2`
# has ended.
wait_until() {
  deadline=$(($(date +%s) + patience))
  while [ "$(date +%s)" -lt "$deadline" ]; do
    eval "$1" && return 0
    kill -0 "$2" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$state/address" \
  </dev/null >/dev/null 2>&1 &
bus=$!
wait_until '[ -s "$state/address" ]' "$bus" ||
  give_up "the session bus did not start within $patience s"
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$state/address")
export DBUS_SESSION_BUS_ADDRESS

openbox --sm-disable </dev/null >"$state/openbox.log" 2>&1 &
wm=$!
# openbox sets the _NET_SUPPORTING_WM_CHECK property once it manages the screen. Without it the
# tests would run without a window manager and fail on what it does.
if ! wait_until 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' "$wm"; then
  if kill -0 "$wm" 2>/dev/null; then
    give_up "openbox did not manage the screen of $DISPLAY within $patience s"
  fi
  wait "$wm"
  give_up "openbox ended with status $? before it managed the screen of $DISPLAY"
fi

"$@"
status=$?
end_session
exit $status
