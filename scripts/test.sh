#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the test programs
# (unit, interop with the peer LHA tools, window tests offscreen and under Xvfb),
# the library's tests again under AddressSanitizer and UndefinedBehaviorSanitizer,
# the concurrency tests and the window tests under ThreadSanitizer, and a short
# run of every fuzz target.
# FUZZ_SECONDS sets the length of each fuzz run (default 60, 0 skips fuzzing).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
fuzz_seconds=${FUZZ_SECONDS:-60}
status=0

step() { echo; echo "=== $* ($(date +%T))"; step_start=$(date +%s); }
step_done() { echo "=== done in $(( $(date +%s) - step_start ))s"; }

step "install and build"
bash scripts/build.sh
step_done

# Every ctest run's summary goes to a log, so that the closing line can count them all.
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
run_ctest() { # folder, ctest arguments...
  local dir=$1
  shift
  (cd "$dir" && ctest "$@") | tee -a "$summary"
  return "${PIPESTATUS[0]}"
}

step "tests"
run_ctest build -j "$jobs" --output-on-failure --timeout 900 || status=1
step_done

step "tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARNEL_SANITIZE=ON \
  -DZARNEL_GUI=OFF -DZARNEL_BENCH=OFF >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_ctest build/asan -j "$jobs" --output-on-failure --timeout 1800 -LE 'interop|gui|install' \
  -E 'EntryOfMoreThanFourGiB' || status=1
step_done

step "concurrency tests and the window's worker under ThreadSanitizer"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARNEL_TSAN=ON \
  -DZARNEL_GUI=ON -DZARNEL_BENCH=OFF >/dev/null
cmake --build build/tsan -j "$jobs" --target test_archive test_codec test_gui
if (cd build/tsan && ctest -N -R 'Concurrency|ParallelPacking' | grep -q 'Total Tests: [1-9]'); then
  TSAN_OPTIONS=halt_on_error=1 run_ctest build/tsan -j "$jobs" --output-on-failure -R 'Concurrency|ParallelPacking' || status=1
else
  echo "no concurrency tests yet"
fi
# Every window test, offscreen. Qt is not instrumented: the suppressions leave
# out only the allocator and memmove calls made from inside Qt's libraries.
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/gui/tsan-qt.supp" \
  run_ctest build/tsan -j "$jobs" --output-on-failure -L gui -E 'UnderX' || status=1
step_done

if [ "$fuzz_seconds" -gt 0 ]; then
  step "fuzz targets, ${fuzz_seconds}s each"
  cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DZARNEL_FUZZ=ON -DZARNEL_GUI=OFF -DZARNEL_TESTS=OFF -DZARNEL_BENCH=OFF >/dev/null
  cmake --build build/fuzz -j "$jobs"
  # Seeds for the archive readers: the peer tools' archives, each behind the
  # targets' option byte (0: plain name, 1: ".EXE" name).
  seeds_archives=build/fuzz/seeds/archives
  rm -rf "$seeds_archives" && mkdir -p "$seeds_archives"
  for f in "${ZARNEL_SHARED_DIR:-../shared}"/fixtures/peer-archives/*/*; do
    case "$f" in *.md) continue ;; esac
    n=$(basename "$(dirname "$f")")_$(basename "$f")
    { printf '\000'; cat "$f"; } >"$seeds_archives/$n.0"
    { printf '\001'; cat "$f"; } >"$seeds_archives/$n.1"
  done
  # The targets run side by side (each on one core), then report in order.
  names=()
  for src in fuzz/*.cpp; do
    name=$(basename "$src" .cpp)
    bin=build/fuzz/bin/$name
    [ -x "$bin" ] || continue
    work=build/fuzz/corpus/$name
    mkdir -p "$work"
    seeds=()
    [ -d "fuzz/seeds/$name" ] && seeds+=("fuzz/seeds/$name")
    case "$name" in fuzz_scan|fuzz_verify|fuzz_extended_scan|fuzz_salvage) seeds+=("$seeds_archives") ;; esac
    names+=("$name")
    ( rc=0
      "$bin" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="build/fuzz/$name-" "$work" "${seeds[@]}" >"build/fuzz/$name.log" 2>&1 || rc=$?
      echo "$rc" >"build/fuzz/$name.rc" ) &
  done
  wait
  for name in "${names[@]}"; do
    echo "--- $name"
    fuzz_total=$((${fuzz_total:-0} + 1))
    if [ "$(cat "build/fuzz/$name.rc")" != 0 ]; then
      tail -n 40 "build/fuzz/$name.log"
      fuzz_failed=$((${fuzz_failed:-0} + 1))
      status=1
    else
      grep -E 'stat::number_executed_units|Done' "build/fuzz/$name.log" | tail -n 2 || true
    fi
  done
  step_done
fi

# The closing line: tests of every ctest run, and the fuzz targets as one test each.
total=$(grep -oE 'tests failed out of [0-9]+' "$summary" | awk '{s += $5} END {print s + 0}')
failed=$(grep -oE '[0-9]+ tests failed out of' "$summary" | awk '{s += $1} END {print s + 0}')
total=$((total + ${fuzz_total:-0}))
failed=$((failed + ${fuzz_failed:-0}))
echo
if [ "$status" -eq 0 ]; then echo "ALL TESTS PASSED"; else echo "SOME TESTS FAILED"; fi
echo "$((total - failed)) passed, $failed failed"
exit "$status"
