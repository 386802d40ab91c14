# Shared by the comparison scripts (sourced): checks that what they run is
# there, a scratch folder WORK removed on exit, and the corpus input.

# need_tool NAME [PACKAGE]: exits unless NAME is on the PATH.
need_tool() { command -v "$1" >/dev/null || { echo "$1 is not installed${2:+ (package $2)}" >&2; exit 1; }; }
# need_built PROGRAM: exits unless the benchmark program is built.
need_built() { [ -x "$1" ] || { echo "$1 is not built" >&2; exit 1; }; }
# need_lha_unix: LHa for UNIX, the reference of the comparisons, in LHA (built
# from ../shared/peers on first use).
need_lha_unix() { LHA=$(bash "$(dirname "${BASH_SOURCE[0]}")/../scripts/lha-unix.sh") || exit 1; }
# need_time: exits unless GNU time, which gives the peak memory, is installed.
need_time() { [ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed (package time)" >&2; exit 1; }; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# make_corpus_input PROGRAM: the corpora concatenated four times, by PROGRAM's
# --make-input, in INPUT; its size in SIZE.
make_corpus_input() {
  INPUT="$WORK/corpus4.bin"
  "$1" --make-input "$INPUT"
  SIZE=$(stat -c %s "$INPUT")
}
