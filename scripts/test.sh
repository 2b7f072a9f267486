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
# Every test of the program; CTest's summary closes the output.
ctest --preset release --parallel "$(nproc)" "$@"
