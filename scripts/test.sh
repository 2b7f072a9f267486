#!/usr/bin/env bash
# Sets everything up, builds Quevra desktop and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
# The fuzz targets of the vault path rules and Base64, each run for a bounded time.
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
ctest --preset fuzz --parallel 2
# The tests labelled for it again on the sanitizer build: the program with its windowed shell,
# and what the real-window tests start beside it.
cmake --preset asan-ubsan >/dev/null
cmake --build --preset asan-ubsan --target quevra-desktop quevra-shell-gtk quevra-bridge-test-app \
  quevra-main-thread-check quevra-notification-server quevra-tray-host
# Every sanitizer report goes to a file (the test preset's log_path), so that one from a program
# whose output no test reads, or from its last moments, still fails the run. LeakSanitizer keeps
# its default and finds nothing to check: it runs only at a normal exit, and both the windowed and
# the headless program end with _Exit.
rm -f build/asan-ubsan/sanitizer-report.*
ctest --preset asan-ubsan
if compgen -G 'build/asan-ubsan/sanitizer-report.*' >/dev/null; then
  cat build/asan-ubsan/sanitizer-report.* >&2
  echo "the sanitizer build reported the faults above" >&2
  exit 1
fi
# Every test of the program; CTest's summary closes the output.
ctest --preset release --parallel "$(nproc)" "$@"
