#!/bin/sh
# Times -lh5- (or -lh6-, -lh7-) decoding of one archive by our decoder and by
# the LHA peers, in one run on the same machine: bench_decode --test (decode and
# check every entry, output discarded) beside bsdtar -xOf, 7zz t and lhasa t.
#
#   bench/compare_decoders.sh [BENCH_DECODE] [COPIES] [MEMBER]
#
# BENCH_DECODE defaults to build/bin/bench_decode. The archive holds one entry:
# the Canterbury and Calgary corpora concatenated COPIES times (default 4),
# packed by jlha as -lhMEMBER- (5, 6 or 7; default 5). Uses hyperfine when installed, else the shell's time.
#
# MEMBER lh2, lh3, lhx, pm1 or pm2 times the older methods instead, which no
# peer writes: the archive is the entry of the method's fixture (unlha32/,
# pmarc124/, pmarc2/) 250 x COPIES times over, tested by "zarnel t -j 1 -q"
# (the zarnel beside BENCH_DECODE), "lhasa t" and LHa for UNIX's "lha tq"
# where they read the method.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
bench=${1:-$here/../build/bin/bench_decode}
copies=${2:-4}
member=${3:-5}
shared=${ZARNEL_SHARED_DIR:-$here/../../shared}

case "$member" in
  lh2|lh3|lhx|pm1|pm2)
    zarnel=$(dirname "$bench")/zarnel
    [ -x "$zarnel" ] || { echo "no zarnel at $zarnel (build the zarnel target)" >&2; exit 2; }
    case "$member" in
      lh2) fixture=unlha32/lh2.lzh; peers="lha" ;;
      lh3) fixture=unlha32/lh3.lzh; peers="lha" ;;
      lhx) fixture=unlha32/h2_lhx.lzh; peers="lhasa" ;;
      pm1) fixture=pmarc124/pm1.pma; peers="lhasa" ;;
      pm2) fixture=pmarc2/pm2.pma; peers="lhasa lha" ;;
    esac
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    archive=$work/older.lzh
    bytes=$(python3 -c '
import json, subprocess, sys
zarnel, fixture, out, copies = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
entry = json.loads(subprocess.check_output([zarnel, "l", "--json", fixture]))["entries"][0]
data = open(fixture, "rb").read()[: entry["data_position"] + entry["compressed_size"]]
open(out, "wb").write(data * copies + b"\0")
print(entry["original_size"] * copies)
' "$zarnel" "$shared/fixtures/peer-archives/$fixture" "$archive" $((copies * 250)))
    echo "archive: $(wc -c < "$archive") bytes packed, $bytes bytes unpacked"
    "$zarnel" t -j 1 -q "$archive"
    set -- "zarnel:$zarnel t -j 1 -q $archive"
    for peer in $peers; do
      case "$peer" in
        lhasa) if command -v lhasa >/dev/null; then set -- "$@" "lhasa:lhasa t $archive"; fi ;;
        lha) if lha=$(bash "$here/../scripts/lha-unix.sh" 2>/dev/null); then set -- "$@" "lha:$lha tq $archive"; fi ;;
      esac
    done
    ;;
esac

if [ -z "${archive:-}" ]; then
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
command -v bsdtar >/dev/null && set -- "$@" "bsdtar:bsdtar -xOf $archive"
command -v 7zz >/dev/null && set -- "$@" "7zz:7zz t $archive"
command -v lhasa >/dev/null && set -- "$@" "lhasa:lhasa t $archive"
fi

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
    ${4:+"$(echo "$4" | cut -d: -f2-)"} >/dev/null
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
