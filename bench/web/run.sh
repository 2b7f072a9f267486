#!/bin/sh
# Measures the web application in the real window beside its bare pages, in a display of its own:
#   bench/web/run.sh build/release/src/app/quevra-desktop build/release/bench/web/quevra-floor [launches]
# (`cmake --build --preset release --target bench_web` builds both programs and runs it.)
here=$(dirname "$0")
export MESA_SHADER_CACHE_DISABLE=true NO_AT_BRIDGE=1
exec xvfb-run -a -s "-screen 0 1920x1080x24" "$here/../../tests/support/display-session.sh" \
  node "$here/page_bench.mjs" "$@"
