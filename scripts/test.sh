#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each step's time, printed at the end of the run (also when a step fails).
step_names=()
step_seconds=()
step_mark=$SECONDS
step_done() {
  step_names+=("$1")
  step_seconds+=($((SECONDS - step_mark)))
  step_mark=$SECONDS
}
# The compiler cache's hits and misses of this run (its counters less those at the start).
cache_counts() {
  command -v ccache >/dev/null || return 0
  ccache --print-stats 2>/dev/null | awk '$1 ~ /^(direct|preprocessed)_cache_hit$/ { h += $2 }
    $1 == "cache_miss" { m = $2 } END { print h + 0, m + 0 }'
}
cache_start=""
print_cache_rate() {
  [ -n "$cache_start" ] || { echo "  compiler cache                     none (ccache is not installed)"; return 0; }
  local now
  now=$(cache_counts)
  awk -v a="$cache_start" -v b="$now" 'BEGIN { split(a, s); split(b, e); h = e[1] - s[1]; m = e[2] - s[2]
    n = h + m; printf "  compiler cache                     %d of %d compiles hit (%.1f %%)\n", h, n, n ? 100 * h / n : 0 }'
}
print_step_times() {
  local i
  echo "test.sh: step times"
  for i in "${!step_names[@]}"; do printf '  %-34s %5d s\n' "${step_names[$i]}" "${step_seconds[$i]}"; done
  if [ "${1:-0}" != 0 ]; then printf '  %-34s %5d s\n' "(the step that failed)" $((SECONDS - step_mark)); fi
  local bg=${background:-/nonexistent}
  if [ -f "$bg/deps.seconds" ]; then
    printf '  %-34s %5d s\n' "(Windows libraries, alongside)" "$(cat "$bg/deps.seconds")"
  fi
  if [ -f "$bg/build.seconds" ]; then
    printf '  %-34s %5d s\n' "(Windows build, alongside)" "$(cat "$bg/build.seconds")"
  fi
  echo "  total                              $SECONDS s"
  print_cache_rate
  # Starts Wine failed under load and the run made again (cmake/wine_run.sh, the tests' run_child).
  if [ -f build/suite-summary.log ]; then
    local restarts=build-windows-rt/wine-restarts.log programs=0 children=0
    if [ -f "$restarts" ]; then
      programs=$(grep -c "before reaching main" "$restarts" || true)
      children=$(grep -c "error 1359" "$restarts" || true)
    fi
    echo "  Wine start-ups made again: $programs test programs, $children children of tests"
  fi
  print_failure_digest
  # The suite's own summary closes the run's output.
  if [ -f build/suite-summary.log ]; then grep -E "tests passed|tests failed out of" build/suite-summary.log | tail -n 1; fi
}
# The first lines of each failed test of this run (its failure's place and the values compared),
# so that the causes stand beside the step times at the end of a long output.
print_failure_digest() {
  local tree log
  [ -n "${run_marker:-}" ] || return 0
  # The ThreadSanitizer step runs CTest in each test folder of its tree.
  for log in build/Testing/Temporary/LastTest.log build-fuzz/Testing/Temporary/LastTest.log \
    build-tsan/tests/*/Testing/Temporary/LastTest.log; do
    [ -f "$log" ] && [ "$log" -nt "$run_marker" ] || continue
    tree=${log%/Testing/Temporary/LastTest.log}
    awk -v tree="$tree" '
      /^[0-9]+\/[0-9]+ Testing: / { name = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", name); n = 0; after = 0; next }
      /^<end of output>$/ { after = 0; next }
      # The first failed test with what its failure streamed (the output and error log of a child).
      /^Test Failed\.$/ {
        if (shown++ < 3) {
          print "  failed in " tree ": " name
          for (i = 1; i <= n && i <= (shown == 1 ? 14 : 5); ++i) print "    " substr(line[i], 1, 200)
        }
        next
      }
      n < 14 && (after > 0 || /: Failure$|^Google Test trace:$|outlasted its|(ERROR|WARNING): (Address|Thread|Leak)Sanitizer|runtime error:/) {
        line[++n] = $0; after = /: Failure$/ ? 10 : /^Google Test trace:$/ ? 1 : /WARNING: ThreadSanitizer/ ? 6 : after - 1
      }
      END { if (shown > 3) print "  (" shown - 3 " more failed in " tree ")" }' "$log"
  done
}
on_exit() {
  local status=$?
  # A failed step leaves no background build running.
  local pid
  for pid in ${windows_deps_pid:-} ${windows_build_pid:-}; do kill -- "-$pid" 2>/dev/null || true; done
  [ -d build-windows-rt ] && bash scripts/wine-server.sh stop build-windows-rt >/dev/null 2>&1 || true
  print_step_times "$status"
  [ -z "${background:-}" ] || rm -rf "$background"
  rm -f "${run_marker:-}"
  exit "$status"
}
trap on_exit EXIT

rm -f build/suite-summary.log build-windows-rt/wine-restarts.log
run_marker=$(mktemp)
bash scripts/install-deps.sh
step_done "install"
# Counted from here: the install step brings ccache on a new machine.
cache_start=$(cache_counts)
if ! command -v wine64 >/dev/null && [ ! -x /usr/lib/wine/wine64 ]; then
  echo "test.sh: the Windows step needs wine64, which is not installed (bash scripts/install-deps.sh)" >&2
  exit 1
fi

# Windows: both programs and the runtime's tests for Windows cross-built with mingw-w64, in the
# background beside the Linux steps (much of a library build is one configure or one link at a
# time, which leaves cores idle). The libraries are built once per machine into a cached prefix
# (scripts/windows-deps.sh); the tree needs the Linux build's sample title, so it starts after
# the default build. Each runs in a process group of its own, ended when the run ends early.
background=$(mktemp -d)
setsid bash -c 'start=$SECONDS; status=0; bash scripts/windows-deps.sh --runtime >"$1/deps.log" 2>&1 || status=$?
  echo $((SECONDS - start)) >"$1/deps.seconds"; echo "$status" >"$1/deps.status"; exit "$status"' _ "$background" &
windows_deps_pid=$!

cmake --preset default
cmake --build --preset default
step_done "default build"
setsid bash -c 'while [ ! -f "$1/deps.status" ]; do sleep 1; done
  [ "$(cat "$1/deps.status")" = 0 ] || exit 1
  start=$SECONDS
  # The package is made only with a game identity: that of the sample title, so the shipped
  # kestrel.exe plays the sample in its tests.
  sha1=$(sha1sum build/tools/sample_title/dump/code/ostra.rpx | cut -d" " -f1)
  cmake --preset windows-runtime -DKS_GAME_TITLE_ID_USA=000500004B535431 -DKS_GAME_TITLE_ID_JPN=000500004B53544A \
    -DKS_GAME_TITLE_ID_EUR=000500004B535450 -DKS_GAME_RPX_SHA1="$sha1" -DKS_GAME_MODULE_PATCH_ID=5A4D5031 \
    >"$1/build.log" 2>&1 &&
    nice -n 10 cmake --build --preset windows-runtime --target windows_suite >>"$1/build.log" 2>&1 &&
    echo $((SECONDS - start)) >"$1/build.seconds"' _ "$background" &
windows_build_pid=$!
# The whole tree once more with clang, and the file readers' fuzz targets, a few seconds each.
FUZZ_SECONDS="${FUZZ_SECONDS:-3}" bash scripts/fuzz.sh
step_done "clang build and fuzz targets"

# The suite once more from the clang build with AddressSanitizer and UBSan that fuzz.sh made
# (build-fuzz). Leaks inside system libraries are suppressed by scripts/lsan-system.supp, the
# project's own never; a sanitizer report fails its test. Libraries are kept loaded to the end
# so a driver's leaks keep their library's name. clang 14's __tls_get_addr interceptor takes
# ASan's own chunk header for a glibc block header when a dynamic TLS block starts 16 bytes past
# a 4 KiB boundary (a GL driver's, at random) and hands the leak check a bogus range, which
# crashes its tracer at exit; without the interceptor the blocks are still found, as heap chunks
# the threads' DTV holds.
cc -shared -fPIC -o build-fuzz/asan_keep_libraries.so scripts/asan_keep_libraries.c
asan_env=(
  LD_PRELOAD="$PWD/build-fuzz/asan_keep_libraries.so"
  ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=0:intercept_tls_get_addr=0"
  LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-system.supp:print_suppressions=0"
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
)
env "${asan_env[@]}" xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
  ctest --test-dir build-fuzz --output-on-failure -j "${ASAN_TEST_JOBS:-8}" \
  ${ASAN_TEST_LABELS:+-L "$ASAN_TEST_LABELS"}
step_done "suite under ASan and UBSan"

# The threaded test programs once more under ThreadSanitizer (own preset and build folder).
bash scripts/tsan.sh
step_done "ThreadSanitizer build and tests"

# The Windows libraries and tree, built alongside the steps above.
if ! wait "$windows_deps_pid"; then
  windows_deps_pid=""
  tail -n 60 "$background/deps.log" >&2
  echo "test.sh: building the Windows libraries failed (the end of bash scripts/windows-deps.sh --runtime is above)" >&2
  exit 1
fi
windows_deps_pid=""
if ! wait "$windows_build_pid"; then
  windows_build_pid=""
  grep -E "error|FAILED" "$background/build.log" | head -n 40 >&2 || true
  tail -n 40 "$background/build.log" >&2
  echo "test.sh: building the Windows tree failed (build-windows-rt; its first errors and its end are above)" >&2
  exit 1
fi
windows_build_pid=""
step_done "Windows libraries and build (wait)"
# The demo's seed under Wine writes the Linux build's copy, byte for byte. It needs no display;
# its Wine server ends before the suite's, which starts on the Xvfb display.
bash scripts/rando-demo.sh build-windows-rt/demo-linux >/dev/null
KS_WINDOWS_PRESET=windows-runtime bash scripts/rando-demo.sh --windows build-windows-rt/demo-windows >/dev/null
bash scripts/wine-server.sh stop build-windows-rt
# The copy's record holds each file's time and its dump file's time, in each system's own
# clock, so only its sizes, CRCs (the copy's and the dump file's) and names compare.
diff -r -x .sfhd_copy_record build-windows-rt/demo-linux/randomized build-windows-rt/demo-windows/randomized
diff <(cut -d' ' -f1,3,4,6- build-windows-rt/demo-linux/randomized/.sfhd_copy_record) \
  <(cut -d' ' -f1,3,4,6- build-windows-rt/demo-windows/randomized/.sfhd_copy_record)
echo "test.sh: the Windows demo's copy is the Linux demo's, byte for byte"
step_done "Windows demo"
cmake --preset default -DKS_WINDOWS_TEST_DIR="$PWD/build-windows-rt" >/dev/null

# Windows under test need a display; Xvfb provides one (-noreset: by default it resets when its
# last window closes, failing a test that connects meanwhile), and the Wine server starts once
# it answers, with that display. The suite's summary closes the run; a test that hangs prints
# every thread's stack before its time-out ends it.
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash -c \
  'bash scripts/wine-server.sh start build-windows-rt && ctest --preset default --output-on-failure' |
  tee build/suite-summary.log
step_done "whole suite with the Windows tests"
