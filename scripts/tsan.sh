#!/usr/bin/env bash
# The threaded test programs under ThreadSanitizer: the scheduler's guest cores (their sleeps,
# wakes and the guest's sync objects), the GX2 cores, the GPU thread, the shader
# and pipeline compile workers, audio, online, the boot tests that run kestrel_sample, the long-run
# sample with a peer, a graphic pack switch, the menu and a window close mid-run, and the
# randomizer's demo, built with clang's -fsanitize=thread (the tsan preset) and run under Xvfb. A race, a lock-order
# inversion or any other report stops the program with status 66 and fails the run; the
# suppressions (scripts/tsan.supp) cover system libraries only, never the project's code, and
# every program of the tree drops the races that lie wholly inside lavapipe
# (tests/support/tsan_report_filter.cpp).
set -euo pipefail
cd "$(dirname "$0")/.."
started=$(date +%s)
cmake --preset tsan > /dev/null
folders=(core os gx2 latte vulkan shaders audio online)
pattern=$(IFS='|'; echo "${folders[*]}")
# Only the test programs of those folders (and what they depend on), not the whole tree.
mapfile -t targets < <(ninja -C build-tsan -t targets all |
  sed -n -E "s#^tests/($pattern)/([a-z0-9_]+): CXX_EXECUTABLE_LINKER.*#\2#p")
cmake --build build-tsan --target "${targets[@]}" tools_boot_test tools_whole_run_test
built=$(date +%s)
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp"
jobs="${KS_TSAN_JOBS:-6}"
# -noreset: the server would reset whenever its last window closed, failing a test that
# connects meanwhile.
xvfb() { xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$@"; }
for folder in "${folders[@]}"; do
  xvfb ctest --test-dir "build-tsan/tests/$folder" --output-on-failure -j "$jobs"
done
xvfb ctest --test-dir build-tsan/tests/tools --output-on-failure -j "$jobs" -R '^(Boot|WholeRun)\.'
# The randomizer's demo (scripts/rando-demo.sh's seed) under ThreadSanitizer: its worker pool
# repacks the miniature game's files in parallel.
cmake --build build-tsan --target sfhd_rando rando_demo_data
demo=$PWD/build-tsan/rando-demo
rm -rf "$demo"
mkdir -p "$demo/home"
build-tsan/tests/support/rando_demo_data "$demo"
build-tsan/tests/support/rando_demo_data --configure "$demo" "$demo/randomized" "seed: EveryHint" "scout_hints: true" \
  "boat_hints: true" "boat_sword_hints: true" "bow_hints: true" "use_always_hints: true" "path_hints: 2" \
  "barren_hints: 2" "item_hints: 2" "location_hints: 2"
rando=$PWD/build-tsan/tsfhdr/app/sfhd_rando
(cd "$demo" && HOME="$demo/home" "$rando" < /dev/null) ||
  { echo "tsan.sh: the randomizer's demo failed under ThreadSanitizer (status $?)" >&2; exit 1; }
echo "ThreadSanitizer step: build $((built - started)) s, tests $(($(date +%s) - built)) s"
