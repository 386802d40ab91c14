#!/usr/bin/env bash
# Installs the built library into a scratch prefix, then builds a program of
# another project against it with find_package(Zarnel) and runs it, and the
# embedding example of examples/cpp likewise.
set -euo pipefail
build=$1
source_dir=$(cd "$(dirname "$0")" && pwd)
archive=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
# Every installed header stands on its own: it compiles alone, against the
# installed headers only.
(cd "$work/prefix/include/zarnel" && find . -name '*.h' | sed 's|^\./||' | sort) | while read -r header; do
  printf '#include "%s"\n' "$header" | c++ -std=c++20 -fsyntax-only -Wall -Wextra -Werror \
    -I"$work/prefix/include/zarnel" -x c++ - || { echo "$header does not compile on its own"; exit 1; }
done
mkdir "$work/consumer"
cp "$source_dir/CMakeLists.txt.in" "$work/consumer/CMakeLists.txt"
cp "$source_dir/main.cpp" "$work/consumer/"
cmake -S "$work/consumer" -B "$work/consumer/build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/consumer/build" >/dev/null
out=$("$work/consumer/build/consumer" "$archive")
echo "$out"
[ "$out" = '9.0 5 a\x1B 11' ]

example=$(cd "$source_dir/../../examples/cpp" && pwd)
cmake -S "$example" -B "$work/example" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/example" >/dev/null
printf 'a file to add\n' >"$work/added.txt"
listing=$("$work/example/embed" "$archive" "$work/new.lzh" "$work/added.txt")
echo "$listing"
[ "$(printf '%s\n' "$listing" | grep -c .)" -ge 3 ]
printf '%s\n' "$listing" | grep -q '^read [1-9][0-9]* bytes$'
printf '%s\n' "$listing" | grep -q '^added 14 of 14 bytes$'
"$work/prefix/bin/zarnel" l "$work/new.lzh" | grep -q 'added.txt'

