#!/usr/bin/env bash
# Packs a folder of 2,000 files (the corpus files copied many times, each under
# 1 MB) with `zarnel a -m lh5`, with LHa for UNIX (the reference; `lha ao5`,
# pinned to one processor, as `zarnel -j 1` is) and with jlha, and tests the
# result with `zarnel t`, LHa's `t` and `lhasa t`; then the peak memory of
# zarnel at -j 1, 2 and 8. Extraction (`zarnel x` against LHa's and lhasa's
# `x`) is timed as well. Many small files: bench/compare_small_files.sh.
#
#   bench/compare_many_files.sh [BUILD_DIR] [RUNS] [THREADS]
#
# THREADS (default 8) is zarnel's -j for the timed runs; PIN (default: the
# last processor) the processor of the one-thread runs. Goals with 8 threads:
# packing at least 5 times faster than jlha, testing at least 4 times faster
# than lhasa; ratios to LHa are printed beside. Timed with hyperfine when it is installed, else RUNS runs of each
# command under bash's clock.
set -euo pipefail

BUILD_DIR=${1:-build}
RUNS=${2:-5}
THREADS=${3:-8}
ZARNEL="$BUILD_DIR/bin/zarnel"
CORPUS=${ZARNEL_SHARED_DIR:-$(dirname "$0")/../../shared}/corpus
FILES=2000
MAX_SIZE=$((1024 * 1024))

[ -x "$ZARNEL" ] || { echo "$ZARNEL is not built" >&2; exit 1; }
for tool in jlha lhasa taskset; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
LHA=$(bash "$(dirname "$0")/../scripts/lha-unix.sh")
PIN=${PIN:-$(($(nproc) - 1))}
ONE="taskset -c $PIN"
[ -d "$CORPUS" ] || { echo "no corpus at $CORPUS" >&2; exit 1; }
ZARNEL=$(realpath "$ZARNEL")

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# The source folder: every corpus file under 1 MB, copied round after round
# under new names until there are FILES of them.
mkdir -p "$WORK/unpacked" "$WORK/files"
for t in "$CORPUS"/*.tar.gz; do tar -xzf "$t" -C "$WORK/unpacked"; done
mapfile -t SOURCES < <(find "$WORK/unpacked" -type f -size -"$MAX_SIZE"c | sort)
[ ${#SOURCES[@]} -gt 0 ] || { echo "no corpus files under 1 MB" >&2; exit 1; }
n=0
while [ "$n" -lt "$FILES" ]; do
  for s in "${SOURCES[@]}"; do
    [ "$n" -lt "$FILES" ] || break
    cp "$s" "$WORK/files/$(printf '%04d' "$n")_$(basename "$s")"
    n=$((n + 1))
  done
done
echo "source: $FILES files, $(du -sb "$WORK/files" | cut -f1) bytes, from ${#SOURCES[@]} corpus files"
echo "machine: $(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg)"
cd "$WORK/files"

ZARNEL_ADD="rm -f ../z.lzh && $ZARNEL -j $THREADS a -q -m lh5 ../z.lzh ./*"
ZARNEL_ADD_1="rm -f ../z1.lzh && $ONE $ZARNEL -j 1 a -q -m lh5 ../z1.lzh ./*"
JLHA_ADD="rm -f ../j.lzh && jlha aqo5 ../j.lzh ./* >/dev/null"
LHA_ADD="rm -f ../l.lzh && $ONE $LHA aqo5 ../l.lzh ./* >/dev/null"
ZARNEL_TEST="$ZARNEL -j $THREADS t -q ../z.lzh"
ZARNEL_TEST_1="$ONE $ZARNEL -j 1 t -q ../z.lzh"
LHASA_TEST="$ONE lhasa tq ../z.lzh"
LHA_TEST="$ONE $LHA tq ../z.lzh >/dev/null"
ZARNEL_X="rm -rf ../zx && $ZARNEL -j $THREADS x -q -C ../zx ../z.lzh"
ZARNEL_X_1="rm -rf ../zx && $ONE $ZARNEL -j 1 x -q -C ../zx ../z.lzh"
LHASA_X="rm -rf ../lx && mkdir ../lx && cd ../lx && $ONE lhasa xq ../z.lzh"
LHA_X="rm -rf ../hx && mkdir ../hx && cd ../hx && $ONE $LHA xq ../z.lzh >/dev/null"

# Seconds per run of each command (mean), printed and kept in TIMES.
declare -A TIMES
time_commands() {
  if command -v hyperfine >/dev/null; then
    local json="$WORK/times.json"
    hyperfine --warmup 1 --runs "$RUNS" --export-json "$json" "$@" >/dev/null
    local i=0
    for c in "$@"; do
      TIMES[$c]=$(python3 -c "import json,sys; print('%.3f' % json.load(open(sys.argv[1]))['results'][$i]['mean'])" "$json")
      i=$((i + 1))
    done
  else
    for c in "$@"; do
      bash -c "$c" >/dev/null 2>&1
      local start end
      start=$(date +%s%N)
      for ((r = 0; r < RUNS; r++)); do bash -c "$c" >/dev/null 2>&1; done
      end=$(date +%s%N)
      TIMES[$c]=$(echo "scale=3; ($end - $start) / 1000000000 / $RUNS" | bc)
    done
  fi
}
ratio() { echo "scale=2; $1 / $2" | bc; }

time_commands "$LHA_ADD" "$JLHA_ADD" "$ZARNEL_ADD_1" "$ZARNEL_ADD"
cmp -s ../z.lzh ../z1.lzh && SAME=yes || SAME=NO
echo
echo "packing ($FILES files, -lh5-):"
echo "  LHa for UNIX (ao5):   ${TIMES[$LHA_ADD]} s"
echo "  jlha (lha ao5):       ${TIMES[$JLHA_ADD]} s"
echo "  zarnel / LHa:         -j 1 $(ratio "${TIMES[$ZARNEL_ADD_1]}" "${TIMES[$LHA_ADD]}"), -j $THREADS $(ratio "${TIMES[$ZARNEL_ADD]}" "${TIMES[$LHA_ADD]}") (time ratios)"
echo "  zarnel -j 1 a:        ${TIMES[$ZARNEL_ADD_1]} s  ($(ratio "${TIMES[$JLHA_ADD]}" "${TIMES[$ZARNEL_ADD_1]}") x jlha's speed)"
echo "  zarnel -j $THREADS a:        ${TIMES[$ZARNEL_ADD]} s  ($(ratio "${TIMES[$JLHA_ADD]}" "${TIMES[$ZARNEL_ADD]}") x jlha's speed, goal 5)"
echo "  archive of -j $THREADS identical to -j 1: $SAME"
echo "  sizes: zarnel $(stat -c %s ../z.lzh), LHa $(stat -c %s ../l.lzh), jlha $(stat -c %s ../j.lzh) bytes"

time_commands "$LHA_TEST" "$LHASA_TEST" "$ZARNEL_TEST_1" "$ZARNEL_TEST"
echo
echo "testing zarnel's archive:"
echo "  LHa t:                ${TIMES[$LHA_TEST]} s"
echo "  lhasa t:              ${TIMES[$LHASA_TEST]} s"
echo "  zarnel / LHa:         -j 1 $(ratio "${TIMES[$ZARNEL_TEST_1]}" "${TIMES[$LHA_TEST]}"), -j $THREADS $(ratio "${TIMES[$ZARNEL_TEST]}" "${TIMES[$LHA_TEST]}") (time ratios)"
echo "  zarnel -j 1 t:        ${TIMES[$ZARNEL_TEST_1]} s  ($(ratio "${TIMES[$LHASA_TEST]}" "${TIMES[$ZARNEL_TEST_1]}") x lhasa's speed)"
echo "  zarnel -j $THREADS t:        ${TIMES[$ZARNEL_TEST]} s  ($(ratio "${TIMES[$LHASA_TEST]}" "${TIMES[$ZARNEL_TEST]}") x lhasa's speed, goal 4)"

time_commands "$LHA_X" "$LHASA_X" "$ZARNEL_X_1" "$ZARNEL_X"
echo
echo "extracting zarnel's archive:"
echo "  LHa x:                ${TIMES[$LHA_X]} s"
echo "  lhasa x:              ${TIMES[$LHASA_X]} s"
echo "  zarnel / LHa:         -j 1 $(ratio "${TIMES[$ZARNEL_X_1]}" "${TIMES[$LHA_X]}"), -j $THREADS $(ratio "${TIMES[$ZARNEL_X]}" "${TIMES[$LHA_X]}") (time ratios)"
echo "  zarnel -j 1 x:        ${TIMES[$ZARNEL_X_1]} s  ($(ratio "${TIMES[$LHASA_X]}" "${TIMES[$ZARNEL_X_1]}") x lhasa's speed)"
echo "  zarnel -j $THREADS x:        ${TIMES[$ZARNEL_X]} s  ($(ratio "${TIMES[$LHASA_X]}" "${TIMES[$ZARNEL_X]}") x lhasa's speed)"
diff -r ../zx ../lx >/dev/null && echo "  the same files as lhasa's: yes" || echo "  the same files as lhasa's: NO"

if [ -x /usr/bin/time ]; then
  echo
  echo "peak memory (maximum resident set size):"
  for j in 1 2 8; do
    rm -f ../m.lzh
    a=$(/usr/bin/time -v "$ZARNEL" -j "$j" a -q -m lh5 ../m.lzh ./* 2>&1 >/dev/null | awk '/Maximum resident/ { print $6 }')
    t=$(/usr/bin/time -v "$ZARNEL" -j "$j" t -q ../m.lzh 2>&1 >/dev/null | awk '/Maximum resident/ { print $6 }')
    echo "  -j $j: a $a KiB, t $t KiB"
  done
fi
