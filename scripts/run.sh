#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program: the Brellin window
# when there is a display, otherwise the command-line tool's help.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
if [ -x build/bin/Brellin ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/bin/Brellin "$@"
fi
if [ -x build/bin/Brellin ] && [ -z "${CI:-}" ] && [ -t 1 ] && command -v xvfb-run >/dev/null; then
  echo "No display: starting Brellin under xvfb-run (close with Ctrl-C)." >&2
  exec xvfb-run -a build/bin/Brellin "$@"
fi
exec build/bin/zarnel --help
