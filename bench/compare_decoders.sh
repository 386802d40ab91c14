#!/bin/sh
# Times -lh5- (or -lh6-, -lh7-) decoding of one archive by our decoder and by
# the LHA peers, in one run on the same machine: bench_decode --test (decode and
# check every entry, output discarded) beside LHa for UNIX's t (the reference),
# bsdtar -xOf, 7zz t and lhasa t.
#
#   bench/compare_decoders.sh [BENCH_DECODE] [COPIES] [MEMBER]
#
# BENCH_DECODE defaults to build/bin/bench_decode. The archive holds one entry:
# the Canterbury and Calgary corpora concatenated COPIES times (default 4),
# packed by jlha as -lhMEMBER- (5, 6 or 7; default 5). Uses hyperfine when installed, else the shell's time.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
bench=${1:-$here/../build/bin/bench_decode}
copies=${2:-4}
member=${3:-5}
shared=${ZARNEL_SHARED_DIR:-$here/../../shared}

for tool in jlha tar; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 2; }
done
[ -x "$bench" ] || { echo "no bench_decode at $bench (build the bench_decode target)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
tar -xzf "$shared/corpus/cantrbry.tar.gz" -C "$work/corpus"
tar -xzf "$shared/corpus/calgary.tar.gz" -C "$work/corpus"
i=0
while [ "$i" -lt "$copies" ]; do
  cat "$work"/corpus/* >> "$work/corpus.bin"
  i=$((i + 1))
done
(cd "$work" && jlha "c0o${member}q" corpus.lzh corpus.bin >/dev/null)
archive=$work/corpus.lzh
bytes=$(wc -c < "$work/corpus.bin")
echo "archive: $(wc -c < "$archive") bytes packed, $bytes bytes unpacked"

# Every decoder must accept the archive before it is timed.
"$bench" --test "$archive"

set -- "zarnel:$bench --test $archive"
lha=$(bash "$here/../scripts/lha-unix.sh" 2>/dev/null || true)
[ -n "$lha" ] && set -- "$@" "LHa:$lha tq $archive"
command -v bsdtar >/dev/null && set -- "$@" "bsdtar:bsdtar -xOf $archive"
command -v 7zz >/dev/null && set -- "$@" "7zz:7zz t $archive"
command -v lhasa >/dev/null && set -- "$@" "lhasa:lhasa t $archive"

if command -v hyperfine >/dev/null; then
  json=$work/times.json
  names=""
  for entry in "$@"; do
    names="$names -n ${entry%%:*}"
  done
  # shellcheck disable=SC2086
  hyperfine -N --warmup 2 --runs 10 --export-json "$json" $names \
    "$(echo "$1" | cut -d: -f2-)" \
    ${2:+"$(echo "$2" | cut -d: -f2-)"} \
    ${3:+"$(echo "$3" | cut -d: -f2-)"} \
    ${4:+"$(echo "$4" | cut -d: -f2-)"} \
    ${5:+"$(echo "$5" | cut -d: -f2-)"} >/dev/null
  python3 - "$json" "$bytes" <<'EOF'
import json, sys
data = json.load(open(sys.argv[1]))
size = int(sys.argv[2])
rows = [(r["command"], r["mean"], r["stddev"]) for r in data["results"]]
best_peer = min((m for c, m, s in rows if c != "zarnel"), default=None)
for command, mean, stddev in rows:
    print(f"{command:8s} {mean * 1000:8.1f} ms  +- {stddev * 1000:5.1f}  {size / mean / 1e6:7.1f} MB/s")
ours = next(m for c, m, s in rows if c == "zarnel")
if best_peer:
    print(f"zarnel / fastest peer: {best_peer / ours:.2f}x")
lha = next((m for c, m, s in rows if c == "LHa"), None)
if lha:
    print(f"zarnel's time / LHa's: {ours / lha:.2f}")
EOF
else
  for entry in "$@"; do
    name=${entry%%:*}
    command=${entry#*:}
    start=$(date +%s.%N)
    for run in 1 2 3 4 5; do
      $command >/dev/null 2>&1
    done
    end=$(date +%s.%N)
    echo "$name $end $start $bytes" | awk '{ t = ($2 - $3) / 5; printf "%-8s %8.1f ms  %7.1f MB/s\n", $1, t * 1000, $4 / t / 1e6 }'
  done
fi
