#!/usr/bin/env bash
# The sample title under Wine on lavapipe beside the Linux build's run of it: both end with
# status 7 after 60 swaps and 60 flips, and frame 10's screenshots are the same file.
#   windows_sample_test.sh <wine_run.sh command...> -- <kestrel_sample.exe> <linux kestrel_sample> <sample folder>
set -euo pipefail
wine=()
while [ "$1" != "--" ]; do wine+=("$1"); shift; done
shift
exe=$1 linux=$2 sample=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/linux/home" "$work/windows" "$work/linux/runtime"
icd=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
status=0
(cd "$work/linux" && env -i PATH="$PATH" DISPLAY="${DISPLAY:-}" XAUTHORITY="${XAUTHORITY:-}" HOME="$work/linux/home" XDG_RUNTIME_DIR="$work/linux/runtime" \
   KS_NO_MSGBOX=1 KS_RANDO_GAME="$sample/copy" VK_ICD_FILENAMES=$icd KS_SHOT=10 KS_SHOT_DIR="$work/linux" \
   "$linux" --game "$sample/dump" >/dev/null 2>"$work/linux.err") || status=$?
[ "$status" = 7 ] || { echo "the Linux run ended with $status"; cat "$work/linux.err"; exit 1; }
status=0
(cd "$work/windows" && KS_NO_MSGBOX=1 KS_RANDO_GAME="Z:$sample/copy" VK_ICD_FILENAMES=$icd KS_SHOT=10 \
   KS_SHOT_DIR="Z:$work/windows" "${wine[@]}" "$exe" --game "Z:$sample/dump" >/dev/null 2>"$work/windows.err") || status=$?
[ "$status" = 7 ] || { echo "the Windows run ended with $status"; cat "$work/windows.err"; exit 1; }
for run in linux windows; do
  grep -q '\] \[guest\] sample title: 60 swaps, 60 flips' "$work/$run.err" || { echo "$run: no 60 swaps, 60 flips"; cat "$work/$run.err"; exit 1; }
  if grep -q '\[fatal\]' "$work/$run.err"; then echo "$run: a fatal error"; cat "$work/$run.err"; exit 1; fi
done
cmp "$work/linux/shot_00010.png" "$work/windows/shot_00010.png"
echo "the Windows run's frame 10 is the Linux run's"
