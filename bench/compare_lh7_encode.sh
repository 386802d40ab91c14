#!/usr/bin/env bash
# Packs the same input, the Canterbury and Calgary corpora concatenated four
# times (about 24 MB), with -lh6- and -lh7- by LHa for UNIX (the reference),
# jlha and our encoder, side by side: packed size (the peers' read from their
# level-0 headers, so all count the packed data only), elapsed time and peak
# memory. Every run is pinned to one processor (taskset -c CPU), jlha's Java
# runtime included; our encoder also runs unpinned with one match finder
# thread per processor. Each figure is the median of RUNS runs. The goals:
# packed sizes at most the peers', and on one processor at most half of LHa's
# time.
#
#   bench/compare_lh7_encode.sh [BUILD_DIR] [RUNS] [CPU]
set -euo pipefail

BUILD_DIR=${1:-build}
RUNS=${2:-3}
CPU=${3:-2}
BIN=$(cd "$BUILD_DIR/bin" && pwd)

. "$(dirname "$0")/common.sh"
need_tool jlha
need_lha_unix
need_tool taskset util-linux
need_time
need_built "$BIN/bench_lh5_encode"
make_corpus_input "$BIN/bench_lh5_encode"
echo "input: $SIZE bytes; load average: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) processors"

# Median elapsed seconds and the largest peak resident memory (KB) of RUNS runs.
median_run() {
  local times=() mem=0 line secs kb
  for ((i = 0; i < RUNS; i++)); do
    rm -f "$WORK"/out.lzh
    line=$(/usr/bin/time -f "%e %M" "$@" 2>&1 >/dev/null | tail -n 1)
    secs=${line% *}
    kb=${line#* }
    times+=("$secs")
    if [ "$kb" -gt "$mem" ]; then mem=$kb; fi
  done
  echo "$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((RUNS + 1) / 2))p") $mem"
}

# The packed size in a level-0 header: 4 bytes at offset 7.
packed_size() { od -A n -t u4 -j 7 -N 4 "$1" | tr -d ' '; }

for M in 6 7; do
  read -r L_S L_KB < <(median_run taskset -c "$CPU" sh -c "cd '$WORK' && '$LHA' c0qo${M} out.lzh corpus4.bin")
  L_PACKED=$(packed_size "$WORK/out.lzh")
  read -r J_S J_KB < <(median_run taskset -c "$CPU" sh -c "cd '$WORK' && jlha c0o${M}q out.lzh corpus4.bin")
  J_PACKED=$(packed_size "$WORK/out.lzh")
  read -r O_S O_KB < <(median_run taskset -c "$CPU" "$BIN/bench_lh5_encode" --pack "$INPUT" "$WORK/one.lh$M" 1 "lh$M")
  O_PACKED=$(stat -c %s "$WORK/one.lh$M")
  read -r P_S P_KB < <(median_run "$BIN/bench_lh5_encode" --pack "$INPUT" "$WORK/all.lh$M" 0 "lh$M")
  cmp -s "$WORK/one.lh$M" "$WORK/all.lh$M" || { echo "-lh$M-: one thread and all threads differ" >&2; exit 1; }
  printf -- "-lh%s- LHa for UNIX (1 CPU): %6.2f s  packed %s bytes  peak %s KB\n" "$M" "$L_S" "$L_PACKED" "$L_KB"
  printf -- "-lh%s- jlha (1 CPU):        %6.2f s  packed %s bytes  peak %s KB\n" "$M" "$J_S" "$J_PACKED" "$J_KB"
  printf -- "-lh%s- ours (1 CPU):        %6.2f s  packed %s bytes  peak %s KB\n" "$M" "$O_S" "$O_PACKED" "$O_KB"
  printf -- "-lh%s- ours (all threads):  %6.2f s  packed %s bytes  peak %s KB\n" "$M" "$P_S" "$O_PACKED" "$P_KB"
  printf -- "-lh%s- against LHa: size ratio %s (goal: 1 or less), time ratio on 1 CPU %s (goal: 0.5 or less)\n" "$M" \
    "$(echo "scale=4; $O_PACKED / $L_PACKED" | bc)" "$(echo "scale=3; $O_S / $L_S" | bc)"
  printf -- "-lh%s- against jlha: size ratio %s, time ratio on 1 CPU %s\n" "$M" \
    "$(echo "scale=4; $O_PACKED / $J_PACKED" | bc)" "$(echo "scale=3; $O_S / $J_S" | bc)"
done
