#!/usr/bin/env bash
# Installs what is missing, builds, and makes the Debian package
# build/zarnel_VERSION_ARCH.deb (the zarnel tool and the Brellin window);
# install it with: sudo apt install ./build/zarnel_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
(cd build && cpack -G DEB)
ls -1 build/zarnel_*.deb
