#!/bin/sh
# Times "zarnel t" (decode and check every entry, nothing written) beside the
# peers' equivalents on one archive: LHa for UNIX's t (the reference), bsdtar
# -xOf ARC >/dev/null (bsdtar only lists with -t), 7zz t and lhasa t. The runs alternate between the tools, so
# that all see the same load; the median of RUNS processor times (user + system,
# from the kernel's accounting of each child) counts, with the median wall time
# beside it.
#
#   bench/compare_test.sh [ZARNEL] [MEMBER] [RUNS] [CPU] [LEVEL]
#
# ZARNEL defaults to build/bin/zarnel. The archive holds one entry: the
# Canterbury and Calgary corpora concatenated four times, packed by jlha as
# -lhMEMBER- (5, 6 or 7; default 5) at header LEVEL (0, 1 or 2; default 2,
# what LHa for UNIX and jLHA write by default). CPU (default 2) is the
# processor all runs are pinned to with taskset, when installed.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
zarnel=${1:-$here/../build/bin/zarnel}
member=${2:-5}
runs=${3:-9}
cpu=${4:-2}
level=${5:-2}
shared=${ZARNEL_SHARED_DIR:-$here/../../shared}

for tool in jlha tar python3; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 2; }
done
[ -x "$zarnel" ] || { echo "no zarnel at $zarnel (build the zarnel target)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
tar -xzf "$shared/corpus/cantrbry.tar.gz" -C "$work/corpus"
tar -xzf "$shared/corpus/calgary.tar.gz" -C "$work/corpus"
for i in 1 2 3 4; do
  cat "$work"/corpus/* >> "$work/corpus.bin"
done
(cd "$work" && jlha "c${level}o${member}q" corpus.lzh corpus.bin >/dev/null)
archive=$work/corpus.lzh
bytes=$(wc -c < "$work/corpus.bin")
echo "archive: -lh$member- at header level $level, $(wc -c < "$archive") bytes packed, $bytes bytes unpacked; $runs runs each"

"$zarnel" t "$archive" >/dev/null || { echo "zarnel refuses the archive" >&2; exit 1; }

pin=""
command -v taskset >/dev/null && pin="taskset -c $cpu"

lha=$(bash "$here/../scripts/lha-unix.sh" 2>/dev/null || true)

python3 - "$archive" "$bytes" "$runs" "$zarnel" "$pin" "$lha" <<'EOF'
import os, shutil, statistics, subprocess, sys, time
archive, size, runs, zarnel, pin, lha = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5].split(), sys.argv[6]
tools = [("zarnel t", [zarnel, "t", archive])]
if lha: tools.append(("LHa t", [lha, "tq", archive]))
if shutil.which("bsdtar"): tools.append(("bsdtar -xO", ["bsdtar", "-xOf", archive]))
if shutil.which("7zz"): tools.append(("7zz t", ["7zz", "t", archive]))
if shutil.which("lhasa"): tools.append(("lhasa t", ["lhasa", "t", archive]))
times = {name: ([], []) for name, _ in tools}
for run in range(runs + 1):
    for name, command in tools:
        start = time.monotonic()
        with open(os.devnull, "wb") as null:
            child = subprocess.Popen(pin + command, stdout=null, stderr=null)
            _, status, usage = os.wait4(child.pid, 0)
        wall = time.monotonic() - start
        if status != 0:
            sys.exit(f"{name} failed")
        if run > 0:  # the first round warms the caches
            times[name][0].append(usage.ru_utime + usage.ru_stime)
            times[name][1].append(wall)
ours = statistics.median(times["zarnel t"][0])
for name, _ in tools:
    cpu, wall = statistics.median(times[name][0]), statistics.median(times[name][1])
    print(f"{name:11s} {cpu * 1000:8.1f} ms cpu {size / cpu / 1e6:7.1f} MB/s   {wall * 1000:8.1f} ms wall   zarnel/this {ours / cpu:5.2f}")
EOF
