#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program: the Brellin window
# when there is a display (X11 or Wayland), otherwise the command-line tool's help.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
if [ -x build/bin/Brellin ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/bin/Brellin "$@"
fi
exec build/bin/zarnel --help
