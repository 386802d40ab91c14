#!/usr/bin/env bash
# Lists the same archive of 10,000 small entries with LHa for UNIX's `l` (the
# reference), `lhasa l` and our scan, and prints the time per listing of each.
#
#   bench/compare_scan.sh [BUILD_DIR] [RUNS]
#
# Our side is the in-process Scan of bench_scan and, when the command-line tool
# is built, `zarnel l` (a whole process with its output, like lhasa). The goal
# is at most half of LHa's time.
set -euo pipefail

BUILD_DIR=${1:-build}
RUNS=${2:-20}
BIN="$BUILD_DIR/bin"

. "$(dirname "$0")/common.sh"
need_tool lhasa
need_built "$BIN/bench_scan"
ARCHIVE="$WORK/scan10000.lzh"
"$BIN/bench_scan" --make-archive "$ARCHIVE"

# Milliseconds per run of a command (output discarded), over RUNS runs.
ms_per_run() {
  local start end
  "$@" >/dev/null 2>&1  # warm the page cache
  start=$(date +%s%N)
  for ((i = 0; i < RUNS; i++)); do "$@" >/dev/null 2>&1; done
  end=$(date +%s%N)
  echo "scale=2; ($end - $start) / 1000000 / $RUNS" | bc
}

need_lha_unix
LHA_MS=$(ms_per_run "$LHA" l "$ARCHIVE")
echo "LHa for UNIX l:       $LHA_MS ms per listing"
LHASA_MS=$(ms_per_run lhasa l "$ARCHIVE")
echo "lhasa l:              $LHASA_MS ms per listing, ratio $(echo "scale=3; $LHASA_MS / $LHA_MS" | bc)"

SCAN_MS=$("$BIN/bench_scan" --benchmark_filter=BM_ScanFile --benchmark_format=csv 2>/dev/null |
  awk -F, '/BM_ScanFile/ { printf "%.2f", $3 }')
echo "Scan (in process):    $SCAN_MS ms per listing, ratio $(echo "scale=3; $SCAN_MS / $LHA_MS" | bc)"

if [ -x "$BIN/zarnel" ] && "$BIN/zarnel" l "$ARCHIVE" >/dev/null 2>&1; then
  CLI_MS=$(ms_per_run "$BIN/zarnel" l "$ARCHIVE")
  echo "zarnel l:             $CLI_MS ms per listing, ratio $(echo "scale=3; $CLI_MS / $LHA_MS" | bc)"
fi
