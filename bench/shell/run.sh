#!/bin/sh
# Runs the bridge round-trip benchmark in a display of its own:
#   bench/shell/run.sh build/release/bench/shell/bridge_round_trip_bench
here=$(dirname "$0")
exec xvfb-run -a -s "-screen 0 1920x1080x24" "$here/../../tests/support/display-session.sh" "$@"
