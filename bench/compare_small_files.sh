#!/usr/bin/env bash
# Many small files: `a`, `t` and `x` of trees of small files, on the build
# folder's disk and on tmpfs (/dev/shm), by zarnel at -j 1 and with its default
# threads, against LHa for UNIX (the reference: ratios are zarnel / LHa),
# lhasa and bsdtar (`t` of bsdtar is `-xOf` into /dev/null, which decodes every
# entry; neither lhasa nor bsdtar writes LHA archives).
#
#   bench/compare_small_files.sh [BUILD_DIR] [RUNS]
#
# Sets (SETS, "COUNT:MIN-MAX" sizes in bytes, log-uniform): by default
# 2,000 and 20,000 files of 32 B-32 KB, 10,000 files of 10 B and 10,000 of
# about 420 B. DISKS: "disk tmpfs" (default) or one of them.
# ZARNEL_BEFORE: a second zarnel (an older build) timed beside this one.
# Each round runs every command once in turn, so that all see the same load.
# One-thread commands (zarnel -j 1 and every peer) are pinned with taskset to
# processor PIN (default: the last one); default threads run unpinned. Wall
# times are the best of RUNS rounds (default 5), processor times (user +
# system) their median: on a busy machine the second says more about one
# thread's work, the first about what threads gain.
set -euo pipefail
. "$(dirname "$0")/common.sh"

BUILD_DIR=${1:-build}
RUNS=${2:-5}
SETS=${SETS:-"2000:32-32768 20000:32-32768 10000:10-10 10000:300-540"}
DISKS=${DISKS:-"disk tmpfs"}
PIN=${PIN:-$(($(nproc) - 1))}
ZARNEL=$(realpath "$BUILD_DIR/bin/zarnel")
need_built "$ZARNEL"
LHA=$(bash "$(dirname "$0")/../scripts/lha-unix.sh")
need_tool lhasa lhasa
need_tool bsdtar libarchive-tools
need_tool python3 python3
need_tool taskset util-linux
BEFORE=${ZARNEL_BEFORE:+$(realpath "$ZARNEL_BEFORE")}
ONE="taskset -c $PIN"

echo "machine: $(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg); pinned to $PIN; best of $RUNS"
echo "zarnel: $ZARNEL${BEFORE:+ (beside $BEFORE)}; LHa for UNIX: $LHA"

# make_tree DIR COUNT MIN MAX: COUNT files of text-like bytes, sizes
# log-uniform from MIN to MAX, the same for every run (fixed seed).
make_tree() {
  python3 - "$@" <<'EOF'
import math, os, random, sys
root, count, lo, hi = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
rng = random.Random(29)
words = [''.join(rng.choice('etaoinshrdlucmfwyp') for _ in range(rng.randint(2, 9))) for _ in range(2000)]
text = ' '.join(rng.choice(words) for _ in range(400000)).encode()
per = 1000
for i in range(count):
    d = os.path.join(root, 'd%03d' % (i // per))
    if i % per == 0:
        os.makedirs(d, exist_ok=True)
    size = lo if lo == hi else int(math.exp(rng.uniform(math.log(lo), math.log(hi + 1))))
    start = rng.randrange(0, len(text) - size)
    with open(os.path.join(d, 'f%05d.txt' % i), 'wb') as f:
        f.write(text[start:start + size])
EOF
}

# run_work LABEL: runs the commands in NAMES/SETUPS/CMDS in turn, RUNS
# rounds (SETUP untimed before each run), and prints for each the best wall
# time and the median processor time (user + system of the command and its
# children, from the kernel's accounting), each against LHa's.
declare -a NAMES SETUPS CMDS
run_work() {
  local list="$WORK/commands"
  : >"$list"
  for i in "${!NAMES[@]}"; do printf '%s\t%s\t%s\n' "${NAMES[$i]}" "${SETUPS[$i]}" "${CMDS[$i]}" >>"$list"; done
  python3 - "$1" "$RUNS" "$list" <<'PY'
import os, statistics, subprocess, sys, time
label, runs, listing = sys.argv[1], int(sys.argv[2]), sys.argv[3]
tools = [line.rstrip("\n").split("\t") for line in open(listing)]
wall = {t[0]: [] for t in tools}
cpu = {t[0]: [] for t in tools}
null = open(os.devnull, "wb")
for _ in range(runs):
    for name, setup, command in tools:
        if setup:
            subprocess.run(["bash", "-c", setup], stdout=null, stderr=null)
        start = time.monotonic()
        child = subprocess.Popen(["bash", "-c", command], stdout=null, stderr=null)
        _, status, usage = os.wait4(child.pid, 0)
        wall[name].append(time.monotonic() - start)
        cpu[name].append(usage.ru_utime + usage.ru_stime)
        if status != 0:
            print(f"  failed: {command}", file=sys.stderr)
best = {n: min(v) for n, v in wall.items()}
med = {n: statistics.median(v) for n, v in cpu.items()}
for name, _, _ in tools:
    against = ""
    if "LHa" in best:
        against = f"{best[name] / best['LHa']:5.2f} x LHa  cpu {med[name] / med['LHa']:5.2f} x LHa"
    print(f"  {label:3s} {name:16s} {best[name]:8.3f} s wall  {med[name]:8.3f} s cpu  {against}")
PY
  NAMES=() SETUPS=() CMDS=()
}

# add NAME SETUP COMMAND
add() { NAMES+=("$1"); SETUPS+=("$2"); CMDS+=("$3"); }
# add_zarnel LABEL SETUP ARGS: zarnel at -j 1 (pinned) and with default threads, and the older build.
add_zarnel() {
  local setup=$1 args=$2
  add "zarnel -j 1" "$setup" "$ONE $ZARNEL -j 1 $args"
  add "zarnel" "$setup" "$ZARNEL $args"
  if [ -n "$BEFORE" ]; then
    add "before -j 1" "$setup" "$ONE $BEFORE -j 1 $args"
    add "before" "$setup" "$BEFORE $args"
  fi
}

for disk in $DISKS; do
  case $disk in
    disk) ROOT=$(mktemp -d "$(realpath "$BUILD_DIR")/small-files.XXXXXX") ;;
    tmpfs) ROOT=$(mktemp -d /dev/shm/small-files.XXXXXX) ;;
    *) echo "DISKS: disk or tmpfs, not $disk" >&2; exit 2 ;;
  esac
  trap 'rm -rf "$WORK" "$ROOT"' EXIT
  for set in $SETS; do
    count=${set%%:*} sizes=${set#*:}
    lo=${sizes%-*} hi=${sizes#*-}
    rm -rf "$ROOT"/*
    make_tree "$ROOT/src" "$count" "$lo" "$hi"
    bytes=$(du -sb "$ROOT/src" | cut -f1)
    echo
    echo "$count files of $lo-$hi B ($bytes bytes) on $disk ($(df -T "$ROOT" | awk 'NR == 2 { print $2 }'))"
    cd "$ROOT"
    A="$ROOT/z.lzh"
    "$ZARNEL" -j 1 a -q "$A" src

    add_zarnel "rm -f $ROOT/a.lzh" "a -q $ROOT/a.lzh src"
    add "LHa" "rm -f $ROOT/a.lzh" "$ONE $LHA aq $ROOT/a.lzh src"
    run_work "a"

    add_zarnel "" "t -q $A"
    add "LHa" "" "$ONE $LHA tq $A"
    add "lhasa" "" "$ONE lhasa tq $A"
    add "bsdtar (-xO)" "" "$ONE bsdtar -xOf $A >/dev/null"
    run_work "t"

    OUT="$ROOT/out"
    add_zarnel "rm -rf $OUT" "x -q -C $OUT $A"
    add "LHa" "rm -rf $OUT && mkdir $OUT" "cd $OUT && $ONE $LHA xq $A"
    add "lhasa" "rm -rf $OUT && mkdir $OUT" "cd $OUT && $ONE lhasa xq $A"
    add "bsdtar" "rm -rf $OUT && mkdir $OUT" "$ONE bsdtar -xf $A -C $OUT"
    run_work "x"
    diff -r "$ROOT/src" "$OUT/src" >/dev/null || echo "  bsdtar's files differ from the source" >&2
    cd /
  done
  rm -rf "$ROOT"
done
