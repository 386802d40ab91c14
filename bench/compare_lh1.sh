#!/usr/bin/env bash
# Expands the same -lh1- entry, the Canterbury and Calgary corpora concatenated
# four times (about 24 MB) packed by our encoder into a level-0 archive, with
# "lhasa t" and with our decoder ("bench_lh1 --test", which also checks the CRC),
# and prints the throughput of each and their ratio; also the time our encoder
# takes to make the archive. Each side runs as a whole process; the best of RUNS
# runs counts. The goal for decoding is at least twice lhasa's throughput.
#
#   bench/compare_lh1.sh [BUILD_DIR] [RUNS]
set -euo pipefail

BUILD_DIR=${1:-build}
RUNS=${2:-5}
BIN="$BUILD_DIR/bin"

. "$(dirname "$0")/common.sh"
need_tool lhasa
need_built "$BIN/bench_lh1"
make_corpus_input "$BIN/bench_lh1"

# Best elapsed seconds of RUNS runs of a command.
best_run() {
  local best="" start end secs
  for ((i = 0; i < RUNS; i++)); do
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    secs=$(echo "$end - $start" | bc)
    if [ -z "$best" ] || [ "$(echo "$secs < $best" | bc)" = 1 ]; then best=$secs; fi
  done
  echo "$best"
}

mbps() { echo "scale=1; $SIZE / $1 / 1000000" | bc; }

PACK_S=$(best_run "$BIN/bench_lh1" --archive "$INPUT" "$WORK/corpus4.lzh" 2>/dev/null)
PACKED=$("$BIN/bench_lh1" --archive "$INPUT" "$WORK/corpus4.lzh")
ONE_S=$(best_run "$BIN/bench_lh1" --archive "$INPUT" "$WORK/one.lzh" 1 2>/dev/null)
"$BIN/bench_lh1" --archive "$INPUT" "$WORK/one.lzh" 1 >/dev/null
cmp -s "$WORK/corpus4.lzh" "$WORK/one.lzh" || { echo "the two packings differ" >&2; exit 1; }
lhasa t "$WORK/corpus4.lzh" >/dev/null || { echo "lhasa rejects the archive" >&2; exit 1; }

# Alternate the two sides, so that both see the same load on the machine.
LHASA_S="" OUR_S=""
for ((r = 0; r < RUNS; r++)); do
  s=$(RUNS=1 best_run lhasa t "$WORK/corpus4.lzh")
  if [ -z "$LHASA_S" ] || [ "$(echo "$s < $LHASA_S" | bc)" = 1 ]; then LHASA_S=$s; fi
  s=$(RUNS=1 best_run "$BIN/bench_lh1" --test "$WORK/corpus4.lzh")
  if [ -z "$OUR_S" ] || [ "$(echo "$s < $OUR_S" | bc)" = 1 ]; then OUR_S=$s; fi
done

echo "input: $SIZE bytes, packed -lh1-: $PACKED bytes"
printf "Lh1Encode (file to archive): %6.2f s  %6s MB/s  (%s processors; goal 22 MB/s)\n" "$PACK_S" "$(mbps "$PACK_S")" "$(nproc)"
printf "Lh1Encode, 1 thread:         %6.2f s  %6s MB/s\n" "$ONE_S" "$(mbps "$ONE_S")"
printf "lhasa t:                     %6.2f s  %6s MB/s\n" "$LHASA_S" "$(mbps "$LHASA_S")"
printf "Lh1Decode (bench_lh1 --test):%6.2f s  %6s MB/s\n" "$OUR_S" "$(mbps "$OUR_S")"
echo "decoding throughput ratio: $(echo "scale=2; $LHASA_S / $OUR_S" | bc) (goal: 2 or more)"

# jlha's command line does not pack -lh1-: its library is timed in the JVM
# (BM_JlhaLh1PackCorpus), beside our packing with 8 finder threads.
if command -v java >/dev/null && command -v javac >/dev/null; then
  EIGHT_S=$(best_run "$BIN/bench_lh1" --archive "$INPUT" "$WORK/eight.lzh" 8 2>/dev/null)
  cmp -s "$WORK/eight.lzh" "$WORK/one.lzh" || { echo "the packing with 8 threads differs" >&2; exit 1; }
  JLHA_MS=$("$BIN/bench_lh1" --benchmark_filter=BM_JlhaLh1PackCorpus --benchmark_format=csv 2>/dev/null |
            awk -F, '/^"BM_JlhaLh1PackCorpus/ {print $3}')
  if [ -n "$JLHA_MS" ]; then
    JLHA_S=$(echo "scale=3; $JLHA_MS / 1000" | bc)
    printf "jlha library -lh1- packing:  %6.2f s  %6s MB/s\n" "$JLHA_S" "$(mbps "$JLHA_S")"
    printf "Lh1Encode, 8 threads:        %6.2f s  %6s MB/s\n" "$EIGHT_S" "$(mbps "$EIGHT_S")"
    echo "8 threads' time against jlha's: $(echo "scale=3; $EIGHT_S / $JLHA_S" | bc)"
  fi
fi
