#!/usr/bin/env bash
# Packs the Canterbury and Calgary corpora concatenated four times (about 24 MB)
# with -lh1- on one processor: LHa for UNIX (the reference), our encoder with
# its match finder on the calling thread, and jlha's library (its command line
# cannot pack -lh1-), side by side. Each round runs, pinned to the same
# processor, `lha c0qo` and `zarnel -j 1 a -m lh1 --level 0` (whole processes
# from file to file), our archive maker ("bench_lh1 --archive ... 1") and, in
# one bench_lh1 run, BM_Lh1EncodeCorpus/threads:1 (the packing alone, in
# memory) and BM_JlhaLh1PackCorpus (jlha's packing timed inside the JVM,
# without its start). The medians of RUNS rounds count; the goals are at most
# LHa's time with zarnel, and a ratio of ours to jlha's packing of at most 1.
#
#   bench/compare_lh1_pack.sh [BUILD_DIR] [RUNS] [PROCESSOR]
#
# PROCESSOR defaults to the first one this shell may run on.
set -euo pipefail

BUILD_DIR=${1:-build}
RUNS=${2:-5}
CORE=${3:-$(taskset -cp $$ | sed 's/.*: //; s/[,-].*//')}
BIN=$(cd "$BUILD_DIR/bin" && pwd)

. "$(dirname "$0")/common.sh"
need_built "$BIN/bench_lh1"
need_tool java
need_lha_unix
make_corpus_input "$BIN/bench_lh1"

ARCHIVE_S=() OURS_MS=() JLHA_MS=() LHA_S=() CLI_S=()
# Seconds of one run of a command.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
for ((r = 0; r < RUNS; r++)); do
  rm -f "$WORK/lha.lzh" "$WORK/cli.lzh"
  LHA_S+=("$(seconds taskset -c "$CORE" sh -c "cd '$WORK' && '$LHA' c0qo lha.lzh '$(basename "$INPUT")'")")
  if [ -x "$BIN/zarnel" ]; then
    CLI_S+=("$(seconds taskset -c "$CORE" sh -c "cd '$WORK' && '$BIN/zarnel' -j 1 a -q -m lh1 --level 0 cli.lzh '$(basename "$INPUT")'")")
  fi
  start=$(date +%s.%N)
  taskset -c "$CORE" "$BIN/bench_lh1" --archive "$INPUT" "$WORK/one.lzh" 1 >/dev/null
  end=$(date +%s.%N)
  ARCHIVE_S+=("$(echo "$end - $start" | bc)")
  # CSV rows: name,iterations,real_time,... with the times in ms.
  csv=$(taskset -c "$CORE" "$BIN/bench_lh1" --benchmark_format=csv \
    --benchmark_filter='BM_Lh1EncodeCorpus/threads:1/|BM_JlhaLh1PackCorpus' 2>/dev/null)
  ours=$(echo "$csv" | awk -F, '/BM_Lh1EncodeCorpus/ {print $3}')
  jlha=$(echo "$csv" | awk -F, '/BM_JlhaLh1PackCorpus/ && $9 == "" {print $3}')
  [ -n "$ours" ] && [ -n "$jlha" ] || { echo "a benchmark failed:" >&2; echo "$csv" >&2; exit 1; }
  OURS_MS+=("$ours")
  JLHA_MS+=("$jlha")
  echo "round $((r + 1)): LHa ${LHA_S[-1]} s, zarnel ${CLI_S[-1]:-} s, archive ${ARCHIVE_S[-1]} s, packing ${ours} ms, jlha ${jlha} ms"
done

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
ARCHIVE=$(median "${ARCHIVE_S[@]}")
OURS=$(median "${OURS_MS[@]}")
JLHA=$(median "${JLHA_MS[@]}")
mbps() { echo "scale=1; $SIZE / $1 / 1000" | bc; }

echo "input: $SIZE bytes, processor $CORE, medians of $RUNS rounds"
echo "packed archive md5: $(md5sum <"$WORK/one.lzh" | cut -d' ' -f1)"
LHA_MED=$(median "${LHA_S[@]}")
printf "LHa for UNIX, lha c0qo (1 CPU):       %8.0f ms  %6s MB/s  archive %s bytes\n" "$(echo "$LHA_MED * 1000" | bc)" \
  "$(mbps "$(echo "$LHA_MED * 1000" | bc)")" "$(stat -c %s "$WORK/lha.lzh")"
if [ ${#CLI_S[@]} -gt 0 ]; then
  CLI_MED=$(median "${CLI_S[@]}")
  printf "zarnel -j 1 a -m lh1 (1 CPU):         %8.0f ms  %6s MB/s  archive %s bytes\n" "$(echo "$CLI_MED * 1000" | bc)" \
    "$(mbps "$(echo "$CLI_MED * 1000" | bc)")" "$(stat -c %s "$WORK/cli.lzh")"
  echo "zarnel / LHa: $(echo "scale=2; $CLI_MED / $LHA_MED" | bc) (goal: 1 or less)"
fi
printf "ours, bench_lh1 --archive (1 thread): %8.0f ms  %6s MB/s\n" "$(echo "$ARCHIVE * 1000" | bc)" \
  "$(mbps "$(echo "$ARCHIVE * 1000" | bc)")"
printf "ours, packing in memory (1 thread):   %8.0f ms  %6s MB/s\n" "$OURS" "$(mbps "$OURS")"
printf "jlha's library, packing in the JVM:   %8.0f ms  %6s MB/s\n" "$JLHA" "$(mbps "$JLHA")"
echo "ours / jlha: archive $(echo "scale=2; $ARCHIVE * 1000 / $JLHA" | bc), packing $(echo "scale=2; $OURS / $JLHA" | bc) (goal: 1 or less)"
