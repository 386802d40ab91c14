#!/usr/bin/env bash
# Installs the built library into a scratch prefix, builds the C example of
# examples/c against it with pkg-config and runs it and the Python example of
# examples/python (ctypes, Debian's python3) on archives: both list the same
# entries and read the same entry into memory, as many bytes as zarnel p prints.
set -euo pipefail
build=$1
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
fixture=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
libdir=$(dirname "$(find "$work/prefix" -name 'libzarnel.so.9' | head -1)")
export PKG_CONFIG_PATH=$libdir/pkgconfig
cc -std=c99 -Wall -Wextra -Werror "$source_dir/examples/c/list_and_read.c" $(pkg-config --cflags --libs zarnel) \
  -o "$work/list_and_read"
# The soname as the dynamic loader records it.
readelf -d "$work/list_and_read" | grep -q 'NEEDED.*\[libzarnel.so.9\]'
# The C++ interface from the shared library too (the find_package consumer's program).
c++ -std=c++20 "$source_dir/tests/install/main.cpp" $(pkg-config --cflags --libs zarnel) -o "$work/consumer"
[ "$(LD_LIBRARY_PATH=$libdir "$work/consumer" "$fixture")" = '9.0 5 a\x1B 11' ]

# An archive of a small file, a large one (decoded through the reader's
# pipe) and a folder, written by the built tool.
mkdir -p "$work/tree/sub"
printf 'hello from zarnel\n' > "$work/tree/small.txt"
head -c 3000000 /dev/urandom | base64 > "$work/tree/sub/large.txt"
(cd "$work/tree" && "$build/bin/zarnel" a -q "$work/made.lzh" small.txt sub)

for case in "$fixture|" "$work/made.lzh|sub/large.txt" "$work/made.lzh|"; do
  archive=${case%%|*}
  name=${case#*|}
  c_out=$(LD_LIBRARY_PATH=$libdir "$work/list_and_read" "$archive" $name)
  py_out=$(LD_LIBRARY_PATH=$libdir /usr/bin/python3 "$source_dir/examples/python/list_and_read.py" "$archive" $name)
  echo "$c_out"
  [ "$c_out" = "$py_out" ] || { echo "C and Python differ:"; echo "$py_out"; exit 1; }
  read_name=$(echo "$c_out" | sed -n 's/^read \(.*\): [0-9]* bytes$/\1/p')
  read_bytes=$(echo "$c_out" | sed -n 's/^read .*: \([0-9]*\) bytes$/\1/p')
  [ -n "$read_name" ]
  [ "$read_bytes" = "$("$build/bin/zarnel" p "$archive" "$read_name" | wc -c)" ]
done

# A damaged entry: both report the failure with the entry's name and exit 1.
cp "$work/made.lzh" "$work/bad.lzh"
size=$(stat -c %s "$work/bad.lzh")
printf '\x55' | dd of="$work/bad.lzh" bs=1 seek=$((size - 1000)) conv=notrunc status=none
for run in "$work/list_and_read" "/usr/bin/python3 $source_dir/examples/python/list_and_read.py"; do
  if err=$(LD_LIBRARY_PATH=$libdir $run "$work/bad.lzh" sub/large.txt 2>&1 >/dev/null); then
    echo "no failure from $run"; exit 1
  fi
  echo "$err"
  echo "$err" | grep -q 'sub.large.txt: Bad CRC during expansion -- data may be invalid\|sub.large.txt: Bad decode table'
done
