#!/usr/bin/env bash
# Prints the path of the LHa for UNIX binary (the peer in ../shared/peers), building it first
# when it is not there yet. Tests and the comparison scripts find it through this script or
# through ZARNEL_LHA_UNIX.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -n "${ZARNEL_LHA_UNIX:-}" ] && [ -x "$ZARNEL_LHA_UNIX" ]; then
  echo "$ZARNEL_LHA_UNIX"
  exit 0
fi
shared=${ZARNEL_SHARED_DIR:-../shared}
bin=$(bash "$shared/peers/build-lha-unix.sh")
[ -x "$bin" ] || { echo "LHa for UNIX did not build" >&2; exit 1; }
echo "$bin"
