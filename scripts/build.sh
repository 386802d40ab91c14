#!/usr/bin/env bash
# Installs what is missing, then configures and builds the project into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# LHa for UNIX, the C archiver most Unix users have, is a black-box peer of the
# interop tests and the reference of the comparison scripts; it builds once into
# the user's cache (its path: scripts/lha-unix.sh).
bash scripts/lha-unix.sh >/dev/null || echo "LHa for UNIX could not be built; its tests will be skipped" >&2
jobs=$(nproc 2>/dev/null || echo 2)
# ZARNEL_WERROR=ON (CI sets it) makes warnings in product code errors.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DZARNEL_WERROR="${ZARNEL_WERROR:-OFF}" >/dev/null
cmake --build build -j "$jobs"
