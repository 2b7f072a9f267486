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
# The tests labelled for it again on the sanitizer build, which needs only the program.
cmake --preset asan-ubsan >/dev/null
cmake --build --preset asan-ubsan --target quevra-desktop
ctest --preset asan-ubsan
# Every test of the program; CTest's summary closes the output.
ctest --preset release --parallel "$(nproc)" "$@"
