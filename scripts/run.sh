#!/usr/bin/env bash
# Sets everything up, builds Quevra desktop and launches it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target quevra-desktop
exec build/release/src/app/quevra-desktop "$@"
