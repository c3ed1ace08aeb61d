#!/usr/bin/env bash
# The sample title's presented frame rate beside a bare Vulkan loop doing the same blit, on
# lavapipe in immediate present mode under one Xvfb; the two alternated, medians and ranges of
# several runs.
#   scripts/sample_benchmark.sh [runs]
# The sample's benchmark build draws 600 frames of its 640 x 480 scene without waiting for vsync,
# waits until the GPU has presented them and reports the rate from the guest clock. Kestrel shows
# them in its 1280 x 720 window through the upscale filter: the copy filter (bilinear), the
# default bicubic one and nearest neighbour are measured. The anchor draws a 640 x 480 image over
# a 1280 x 720 window with the copy filter, sampling linearly or nearest, and presents.
# The runtime runs with present pacing off, a large pending-flip limit and the game's own 30 fps
# loop (KS_FPS=30), whose swaps the runtime does not pace.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
cmake --preset default >/dev/null
cmake --build --preset default --target sample_title_benchmark tools_clear_present_loop
command -v xdpyinfo >/dev/null || { echo "sample_benchmark: xdpyinfo is missing (package x11-utils)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/runtime"
chmod 700 "$work/runtime"
for filter in 0 1 3; do
  mkdir -p "$work/home$filter/.local/share/SFHDRecomp"
  printf 'video.vsync = 0\ngraphics.upscale_filter = %s\n' "$filter" > "$work/home$filter/.local/share/SFHDRecomp/settings.ini"
done
export RUNS=$runs WORK=$work SAMPLE=$PWD/build/tools/sample_title/benchmark ANCHOR=$PWD/build/tests/tools/tools_clear_present_loop
# -noreset: by default the server resets when its last client leaves (each ended run), and a
# client that connects meanwhile fails ("XCB failed to connect").
xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" bash -c '
  set -euo pipefail
  # xvfb-run may start this before its server takes connections: wait until it answers.
  for _ in $(seq 600); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  xdpyinfo >/dev/null 2>&1 || { echo "sample_benchmark: the X server on $DISPLAY did not answer within 60 s" >&2; exit 1; }
  export VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json XDG_RUNTIME_DIR=$WORK/runtime
  stats() { sort -g | awk -v f="${1:-%.1f}" "{ v[NR] = \$1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf f \" (\" f \"-\" f \")\", m, v[1], v[NR] }"; }
  sample() {
    HOME=$WORK/home$1 KS_NO_MSGBOX=1 KS_RANDO_GAME=$SAMPLE/copy KS_CACHE_DIR=$WORK/cache KS_PRESENT_PACING=0 \
      KS_MAX_PENDING_FLIPS=1000000 KS_FPS=30 "$SAMPLE/bin/kestrel_sample" --game "$SAMPLE/dump" 2> "$WORK/log.txt" || true
    rate=$(sed -n "s/.*sample title: benchmark [0-9]* frames, \([0-9.]*\) fps.*/\1/p" "$WORK/log.txt")
    [ -n "$rate" ] || { tail -20 "$WORK/log.txt"; echo "sample run reported no rate" >&2; exit 1; }
    # The runtime writes one statistics line per 300 presented frames.
    presented=$(( $(grep -c "presents (ms):" "$WORK/log.txt" || true) * 300 ))
    [ "$presented" -ge 600 ] || { tail -20 "$WORK/log.txt"; echo "sample presented $presented of 600 frames" >&2; exit 1; }
    echo "$rate"
  }
  anchor() { "$ANCHOR" 600 immediate "$1" | sed -n "s/.*frames, \([0-9.]*\) fps.*/\1/p"; }
  for f in copy bicubic nearest linear_anchor nearest_anchor; do : > "$WORK/$f.txt"; done
  for i in $(seq "$RUNS"); do
    a=$(anchor linear); echo "$a" >> "$WORK/linear_anchor.txt"
    c=$(sample 0); echo "$c" >> "$WORK/copy.txt"
    b=$(sample 1); echo "$b" >> "$WORK/bicubic.txt"
    an=$(anchor nearest); echo "$an" >> "$WORK/nearest_anchor.txt"
    n=$(sample 3); echo "$n" >> "$WORK/nearest.txt"
    echo "run $i: copy $c, bicubic $b, nearest $n fps; blit anchor linear $a, nearest $an fps"
    awk -v s="$c" -v a="$a" "BEGIN { printf \"%.4f\\n\", s / a }" >> "$WORK/ratio_copy.txt"
    awk -v s="$n" -v a="$an" "BEGIN { printf \"%.4f\\n\", s / a }" >> "$WORK/ratio_nearest.txt"
    awk -v s="$b" -v a="$a" "BEGIN { printf \"%.4f\\n\", s / a }" >> "$WORK/ratio_bicubic.txt"
  done
  echo "sample title, 600 presented frames in a 1280x720 window (immediate), median (range):"
  echo "  copy filter:    $(stats < "$WORK/copy.txt") fps"
  echo "  bicubic filter: $(stats < "$WORK/bicubic.txt") fps (the default)"
  echo "  nearest filter: $(stats < "$WORK/nearest.txt") fps"
  echo "blit of 640x480 over 1280x720 and present (immediate), median (range):"
  echo "  linear:  $(stats < "$WORK/linear_anchor.txt") fps"
  echo "  nearest: $(stats < "$WORK/nearest_anchor.txt") fps"
  echo "ratios of alternated pairs, median (range):"
  echo "  copy / linear blit:      $(stats %.3f < "$WORK/ratio_copy.txt")"
  echo "  nearest / nearest blit:  $(stats %.3f < "$WORK/ratio_nearest.txt")"
  echo "  bicubic / linear blit:   $(stats %.3f < "$WORK/ratio_bicubic.txt")"
'
