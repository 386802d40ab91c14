#!/bin/sh
# Times "zarnel t --salvage" of a 100 MB archive whose middle entry's header
# is damaged against "zarnel t" of the same archive undamaged (and "zarnel t"
# of the damaged one, which stops at the damage). The salvage walk reads
# every other entry as the plain test does and searches only the damaged
# entry's bytes: the goal is at most 1.2 times the plain test. The runs
# alternate, pinned to CPUS with taskset when installed; the median of RUNS
# processor times (user + system) counts, with the median wall time beside it.
#
#   bench/compare_salvage.sh [ZARNEL] [RUNS] [CPUS] [THREADS]
#
# ZARNEL defaults to build/bin/zarnel, CPUS to 2,3, THREADS (zarnel -j) to 2.
# The archive: 100 entries of about 1 MB, half corpus text and half random
# bytes each, packed by zarnel -m lh5.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
zarnel=${1:-$here/../build/bin/zarnel}
runs=${2:-7}
cpus=${3:-2,3}
threads=${4:-2}
shared=${ZARNEL_SHARED_DIR:-$here/../../shared}
. "$here/common.sh"
need_tool python3
[ -x "$zarnel" ] || { echo "no zarnel at $zarnel (build the zarnel target)" >&2; exit 2; }
zarnel=$(cd "$(dirname "$zarnel")" && pwd)/$(basename "$zarnel")

mkdir "$WORK/corpus" "$WORK/tree"
tar -xzf "$shared/corpus/cantrbry.tar.gz" -C "$WORK/corpus"
tar -xzf "$shared/corpus/calgary.tar.gz" -C "$WORK/corpus"
python3 - "$WORK" <<'EOF'
import glob, os, random, sys
work = sys.argv[1]
text = b"".join(open(f, "rb").read() for f in sorted(glob.glob(work + "/corpus/*")))
rng = random.Random(26)
for i in range(100):
    start = rng.randrange(len(text) - 600000)
    part = text[start:start + 600000] + rng.randbytes(800000)
    open(f"{work}/tree/f{i:03d}.bin", "wb").write(part)
EOF
(cd "$WORK/tree" && "$zarnel" a -q -m lh5 "$WORK/sound.lzh" f*.bin)
python3 - "$WORK" "$zarnel" <<'EOF'
import json, subprocess, sys
work, zarnel = sys.argv[1], sys.argv[2]
doc = json.loads(subprocess.run([zarnel, "l", "--json", work + "/sound.lzh"], capture_output=True, check=True).stdout)
e = doc["entries"][len(doc["entries"]) // 2 - 1]
middle = e["data_position"] + e["compressed_size"]  # the next entry's header
b = bytearray(open(work + "/sound.lzh", "rb").read())
b[middle + 1] ^= 0x55
open(work + "/damaged.lzh", "wb").write(b)
EOF
echo "archive: $(wc -c < "$WORK/sound.lzh") bytes, 100 entries; the 51st header's checksum is off; $runs runs each, -j $threads"

pin=""
command -v taskset >/dev/null && pin="taskset -c $cpus"

python3 - "$WORK" "$zarnel" "$runs" "$threads" "$pin" <<'EOF'
import os, statistics, subprocess, sys, time
work, zarnel, runs, threads, pin = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5].split()
tools = [
    ("t, sound archive", [zarnel, "t", "-q", "-j", threads, work + "/sound.lzh"], 0),
    ("t --salvage, damaged", [zarnel, "t", "-q", "-j", threads, "--salvage", work + "/damaged.lzh"], 1),
    ("t, damaged (stops)", [zarnel, "t", "-q", "-j", threads, work + "/damaged.lzh"], 1),
]
times = {name: ([], []) for name, _, _ in tools}
for run in range(runs + 1):
    for name, command, expected in tools:
        start = time.monotonic()
        with open(os.devnull, "wb") as null:
            child = subprocess.Popen(pin + command, stdout=null, stderr=null)
            _, status, usage = os.wait4(child.pid, 0)
        wall = time.monotonic() - start
        if os.waitstatus_to_exitcode(status) != expected:
            sys.exit(f"{name}: exit status {os.waitstatus_to_exitcode(status)}")
        if run > 0:  # the first round warms the caches
            times[name][0].append(usage.ru_utime + usage.ru_stime)
            times[name][1].append(wall)
base_cpu = statistics.median(times["t, sound archive"][0])
base_wall = statistics.median(times["t, sound archive"][1])
for name, _, _ in tools:
    cpu, wall = statistics.median(times[name][0]), statistics.median(times[name][1])
    print(f"{name:22s} {cpu * 1000:8.1f} ms cpu ({cpu / base_cpu:4.2f}x)   {wall * 1000:8.1f} ms wall ({wall / base_wall:4.2f}x)")
EOF
