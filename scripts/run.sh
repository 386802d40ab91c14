#!/usr/bin/env bash
# Installs what is missing, builds only the program it starts, and starts it:
# the Brellin window when there is a display (X11 or Wayland), otherwise the
# command-line tool's help. scripts/build.sh builds everything (tests and
# benchmarks too).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && cmake --build build -j "$jobs" --target Brellin; then
  exec build/bin/Brellin "$@"
fi
cmake --build build -j "$jobs" --target zarnel-cli
exec build/bin/zarnel --help
