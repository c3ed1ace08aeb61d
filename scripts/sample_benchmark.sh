#!/usr/bin/env bash
# The sample title's frame rate beside a bare Vulkan clear-and-present loop, both 640 x 480 on
# lavapipe in immediate present mode, under one Xvfb; medians of several runs.
#   scripts/sample_benchmark.sh [runs]
# The sample's benchmark build draws 600 frames of its scene without waiting for vsync and
# reports its rate from the guest clock. The runtime runs with present pacing off, a large
# pending-flip limit and the game's own 30 fps loop (KS_FPS=30), whose swaps the runtime does
# not pace (at 31 fps and more it paces every swap to the target rate).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
cmake --preset default >/dev/null
cmake --build --preset default --target sample_title_benchmark tools_clear_present_loop
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home/.local/share/SFHDRecomp" "$work/runtime"
chmod 700 "$work/runtime"
printf 'video.vsync = 0\n' > "$work/home/.local/share/SFHDRecomp/settings.ini"
export RUNS=$runs WORK=$work SAMPLE=$PWD/build/tools/sample_title/benchmark ANCHOR=$PWD/build/tests/tools/tools_clear_present_loop
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  set -euo pipefail
  export VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json XDG_RUNTIME_DIR=$WORK/runtime
  median() { sort -g | awk "{ v[NR] = \$1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }"; }
  : > "$WORK/sample.txt"; : > "$WORK/anchor.txt"
  for i in $(seq "$RUNS"); do
    HOME=$WORK/home KS_NO_MSGBOX=1 KS_RANDO_GAME=$SAMPLE/copy KS_CACHE_DIR=$WORK/cache KS_PRESENT_PACING=0 \
      KS_MAX_PENDING_FLIPS=1000000 KS_FPS=30 "$SAMPLE/bin/kestrel_sample" --game "$SAMPLE/dump" 2> "$WORK/log.txt" || true
    rate=$(sed -n "s/.*sample title: benchmark [0-9]* frames, \([0-9.]*\) fps.*/\1/p" "$WORK/log.txt")
    [ -n "$rate" ] || { tail -20 "$WORK/log.txt"; echo "sample run $i reported no rate" >&2; exit 1; }
    echo "$rate" >> "$WORK/sample.txt"
    "$ANCHOR" 600 immediate | sed -n "s/.*frames, \([0-9.]*\) fps.*/\1/p" >> "$WORK/anchor.txt"
    echo "run $i: sample $rate fps, clear and present $(tail -1 "$WORK/anchor.txt") fps"
  done
  s=$(median < "$WORK/sample.txt"); a=$(median < "$WORK/anchor.txt")
  echo "sample title (600 frames, immediate): median $s fps"
  echo "clear and present 640x480 (immediate): median $a fps"
  awk -v s="$s" -v a="$a" "BEGIN { printf \"ratio: %.3f\\n\", s / a }"
'
