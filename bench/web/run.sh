#!/bin/sh
# Measures the web application in the real window, in a display of its own:
#   bench/web/run.sh build/release/src/app/quevra-desktop
here=$(dirname "$0")
export MESA_SHADER_CACHE_DISABLE=true NO_AT_BRIDGE=1
exec xvfb-run -a -s "-screen 0 1920x1080x24" "$here/../../tests/support/display-session.sh" \
  node "$here/page_bench.mjs" "$@"
