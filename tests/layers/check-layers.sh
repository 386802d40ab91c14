#!/usr/bin/env bash
# The layer check (cmake/CheckLayers.cmake) over scratch trees: it passes the
# project's own tree, and refuses each include that points up the layers or
# from a program or an installed header to a header that is not installed.
set -euo pipefail
source_dir=$1
public=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
check() { cmake -DSOURCE_DIR="$1" -DPUBLIC_HEADERS="$public" -P "$source_dir/cmake/CheckLayers.cmake" >"$work/log" 2>&1; }

check "$source_dir" || { cat "$work/log"; echo "the project's own tree is refused"; exit 1; }

failed=0
# file|include line|refused (1) or taken (0)
while IFS='|' read -r file line refused; do
  tree="$work/tree"
  rm -rf "$tree"
  mkdir -p "$tree"/{platform,codec,archive,cli,demo}
  mkdir -p "$tree/$(dirname "$file")"
  printf '%s\n' "$line" >"$tree/$file"
  if check "$tree"; then got=0; else got=1; fi
  echo "$file: $line -> $([ $got = 1 ] && echo refused || echo taken)"
  [ "$got" = "$refused" ] || failed=1
done <<'CASES'
cli/main.cpp|#include "archive/Zarnel.h"|0
cli/main.cpp|#include "platform/Paths.h"|0
cli/main.cpp|#include "cli/Options.h"|0
cli/main.cpp|#include "platform/MessageBox.h"|0
cli/main.cpp|#include "platform/FileSystem.h"|1
cli/main.cpp|#include "archive/ZarnelInternals.h"|1
cli/main.cpp|#include "demo/LHAmain.h"|1
cli/main.cpp|#include "../platform/FileSystem.h"|1
demo/LHAmain.h|#include "archive/Zarnel.h"|0
demo/LHAmain.h|  #  include "platform/NameEncoding.h"|1
demo/LHAmain.cpp|#include "cli/Commands.h"|1
platform/Paths.cpp|#include "platform/FileSystem.h"|0
platform/Paths.cpp|#include "codec/CodeStream.h"|1
codec/Lh5Decode.cpp|#include "archive/Zarnel.h"|1
archive/Expand.cpp|#include "platform/FileSystem.h"|0
archive/Zarnel.h|#include "platform/FileSystem.h"|1
platform/Paths.h|#include "platform/Streams.h"|0
CASES
exit "$failed"
