#!/usr/bin/env bash
# Packs the same input, the Canterbury and Calgary corpora concatenated four
# times (about 24 MB), with -lh5- by LHa for UNIX (the reference), jlha and our
# encoder, and prints the throughput, packed size and peak memory of each, and
# the ratios. Each side runs as a whole process from file to file; the best of
# RUNS runs counts. LHa for UNIX and `zarnel -j 1 a -m lh5` run pinned to one
# processor (CPU); our encoder runs with its match finder on one thread per
# processor (the default) and on the calling thread only. The goals: on one
# processor at most LHa's time; at least 2.5 times jlha's throughput.
#
#   bench/compare_lh5_encode.sh [BUILD_DIR] [RUNS] [CPU]
set -euo pipefail

BUILD_DIR=${1:-build}
RUNS=${2:-3}
CPU=${3:-2}
BIN=$(cd "$BUILD_DIR/bin" && pwd)

. "$(dirname "$0")/common.sh"
need_tool jlha
need_tool taskset util-linux
need_lha_unix
need_time
need_built "$BIN/bench_lh5_encode"
make_corpus_input "$BIN/bench_lh5_encode"
echo "input: $SIZE bytes"

# Best elapsed seconds and the peak resident memory (KB) of RUNS runs of a command.
best_run() {
  local best="" mem="" line secs kb
  for ((i = 0; i < RUNS; i++)); do
    rm -f "$WORK"/out.lzh
    line=$(/usr/bin/time -f "%e %M" "$@" 2>&1 >/dev/null | tail -n 1)
    secs=${line% *}
    kb=${line#* }
    if [ -z "$best" ] || [ "$(echo "$secs < $best" | bc)" = 1 ]; then best=$secs; fi
    if [ -z "$mem" ] || [ "$kb" -gt "$mem" ]; then mem=$kb; fi
  done
  echo "$best $mem"
}

mbps() { echo "scale=1; $SIZE / $1 / 1000000" | bc; }

read -r LHA_S LHA_KB < <(best_run taskset -c "$CPU" sh -c "cd '$WORK' && '$LHA' c0qo5 out.lzh corpus4.bin")
LHA_ARCHIVE=$(stat -c %s "$WORK/out.lzh")
if [ -x "$BIN/zarnel" ]; then
  read -r CLI_S CLI_KB < <(best_run taskset -c "$CPU" sh -c "cd '$WORK' && '$BIN/zarnel' -j 1 a -q -m lh5 --level 0 out.lzh corpus4.bin")
  CLI_ARCHIVE=$(stat -c %s "$WORK/out.lzh")
fi
read -r JLHA_S JLHA_KB < <(best_run sh -c "cd '$WORK' && jlha c1o5q out.lzh corpus4.bin")
JLHA_ARCHIVE=$(stat -c %s "$WORK/out.lzh")  # the last run's archive: header and packed data

read -r OUR_S OUR_KB < <(best_run "$BIN/bench_lh5_encode" --pack "$INPUT" "$WORK/out.lh5")
OUR_PACKED=$("$BIN/bench_lh5_encode" --pack "$INPUT" "$WORK/out.lh5")
read -r EIGHT_S EIGHT_KB < <(best_run "$BIN/bench_lh5_encode" --pack "$INPUT" "$WORK/eight.lh5" 8)
read -r ONE_S ONE_KB < <(best_run "$BIN/bench_lh5_encode" --pack "$INPUT" "$WORK/one.lh5" 1)
ONE_PACKED=$("$BIN/bench_lh5_encode" --pack "$INPUT" "$WORK/one.lh5" 1)
cmp -s "$WORK/out.lh5" "$WORK/one.lh5" || { echo "the two packings differ" >&2; exit 1; }
cmp -s "$WORK/eight.lh5" "$WORK/one.lh5" || { echo "the packing with 8 threads differs" >&2; exit 1; }

printf "LHa for UNIX -lh5- (1 CPU):  %6.2f s  %6s MB/s  archive %s bytes  peak %s KB\n" "$LHA_S" "$(mbps "$LHA_S")" "$LHA_ARCHIVE" "$LHA_KB"
if [ -n "${CLI_S:-}" ]; then
  printf "zarnel -j 1 a -m lh5 (1 CPU): %5.2f s  %6s MB/s  archive %s bytes  peak %s KB\n" "$CLI_S" "$(mbps "$CLI_S")" "$CLI_ARCHIVE" "$CLI_KB"
  echo "zarnel / LHa on one processor: time $(echo "scale=3; $CLI_S / $LHA_S" | bc) (goal: 1 or less), archive $(echo "scale=4; $CLI_ARCHIVE / $LHA_ARCHIVE" | bc)"
fi
printf "jlha -lh5-:        %6.2f s  %6s MB/s  archive %s bytes  peak %s KB\n" "$JLHA_S" "$(mbps "$JLHA_S")" "$JLHA_ARCHIVE" "$JLHA_KB"
printf "Lh5Encode:         %6.2f s  %6s MB/s  packed  %s bytes  peak %s KB  (%s processors)\n" "$OUR_S" "$(mbps "$OUR_S")" "$OUR_PACKED" "$OUR_KB" "$(nproc)"
printf "Lh5Encode 8 threads:%5.2f s  %6s MB/s  peak %s KB\n" "$EIGHT_S" "$(mbps "$EIGHT_S")" "$EIGHT_KB"
printf "Lh5Encode 1 thread: %5.2f s  %6s MB/s  packed  %s bytes  peak %s KB\n" "$ONE_S" "$(mbps "$ONE_S")" "$ONE_PACKED" "$ONE_KB"
echo "throughput ratio:  $(echo "scale=2; $JLHA_S / $OUR_S" | bc) (goal: 2.5 or more)"
echo "8 threads' time against jlha's: $(echo "scale=3; $EIGHT_S / $JLHA_S" | bc)"
