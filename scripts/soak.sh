#!/usr/bin/env bash
# A long run of the sample title on lavapipe under Xvfb: its resident memory and frame times
# over minutes.
#   scripts/soak.sh [frames] [vsync] [use]
# frames: how many frames the soak build of the sample draws (30000 by default; the build is
# remade when the count changes); vsync: 0 (default: presents as fast as lavapipe draws) or 1;
# use: 0 (default) or 1, the menu opened and closed every 300 frames (open for 100) and a
# graphic pack with a texture rule switched off and on every 600 frames, as a player does.
# Every 300 frames it prints the seconds since the start, the sample's swap and flip counts,
# the runtime's resident memory and the mean frame time over those frames; the runtime's own
# statistics line (presents by interval in ms) follows each time it writes one. At the end it
# prints the resident memory at the guest's first line, after the warm-up (frame 300) and at the
# last report, and the
# run's exit status; the whole log is kept in the folder it names.
set -euo pipefail
cd "$(dirname "$0")/.."
frames=${1:-30000}
vsync=${2:-0}
use=${3:-0}
case "$frames" in '' | *[!0-9]*) echo "soak.sh: frames must be a number" >&2; exit 2 ;; esac
case "$vsync" in 0 | 1) ;; *) echo "soak.sh: vsync must be 0 or 1" >&2; exit 2 ;; esac
case "$use" in 0 | 1) ;; *) echo "soak.sh: use must be 0 or 1" >&2; exit 2 ;; esac
if [ ! -f build/CMakeCache.txt ] || ! grep -qx "KS_SAMPLE_SOAK_FRAMES:STRING=$frames" build/CMakeCache.txt; then
  cmake --preset default -DKS_SAMPLE_SOAK_FRAMES="$frames" >/dev/null
fi
cmake --build --preset default --target sample_title_soak
work=$(mktemp -d)
mkdir -p "$work/runtime" "$work/home/.local/share/SFHDRecomp"
chmod 700 "$work/runtime"
app=$work/home/.local/share/SFHDRecomp
printf 'video.vsync = %s\n' "$vsync" > "$app/settings.ini"
menu_keys="" settings_at=""
if [ "$use" = 1 ]; then
  mkdir -p "$app/graphicPacks/Soak"
  printf '[Definition]\ntitleIds = 000500004B535431\nname = Soak\n[TextureRedefine]\nformats = 0x1a\nwidth = 4\n' \
    > "$app/graphicPacks/Soak/rules.txt"
  for on in false true; do
    printf 'video.vsync = %s\npack[Soak].enabled = %s\n' "$vsync" "$on" > "$work/pack_$on.ini"
  done
  printf 'pack[Soak].enabled = true\n' >> "$app/settings.ini"
  for ((f = 300; f < frames; f += 300)); do menu_keys+="$f:F1,$((f + 100)):F1,"; done
  for ((f = 600; f < frames; f += 600)); do
    on=$([ $((f / 600 % 2)) = 1 ] && echo false || echo true)
    settings_at+="$f:$work/pack_$on.ini;"
  done
fi
echo "soak: $frames frames, vsync $vsync, menu and pack in use $use; log in $work/log.txt"
export WORK=$work SAMPLE=$PWD/build/tools/sample_title/soak KS_MENU_KEYS=$menu_keys KS_SETTINGS_AT=$settings_at
run=()
if [ -z "${DISPLAY:-}" ]; then run=(xvfb-run -a -s "-screen 0 1280x1024x24"); fi
"${run[@]}" bash -c '
  set -uo pipefail
  export HOME=$WORK/home XDG_RUNTIME_DIR=$WORK/runtime KS_NO_MSGBOX=1 KS_RANDO_GAME=$SAMPLE/copy \
    KS_CACHE_DIR=$WORK/cache VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
  mkfifo "$WORK/err"
  "$SAMPLE/bin/kestrel_sample" --game "$SAMPLE/dump" 2> "$WORK/err" &
  pid=$!
  rss() { awk "/^VmRSS:/ { printf \"%.1f\", \$2 / 1024 }" /proc/$pid/status 2>/dev/null || echo "?"; }
  now() { date +%s.%N; }
  start=$(now) last=$start last_frame=0 first="" warm="" end=""
  printf "%8s %8s %8s %10s %14s\n" seconds frame flips "rss (MB)" "frame (ms)"
  while IFS= read -r line; do
    printf "%s\n" "$line" >> "$WORK/log.txt"
    case "$line" in
      *"sample title: argc "*) first=$(rss) ;;
      *"sample title: frame "*)
        t=$(now) r=$(rss)
        frame=${line##*sample title: frame }; flips=${frame#*, }; flips=${flips%% *}; frame=${frame%%,*}
        awk -v t="$t" -v s="$start" -v l="$last" -v f="$frame" -v lf="$last_frame" -v fl="$flips" -v r="$r" \
          "BEGIN { printf \"%8.1f %8d %8d %10s %14.2f\n\", t - s, f, fl, r, (t - l) * 1000 / (f - lf) }"
        [ "$frame" -ge 300 ] && [ -z "$warm" ] && warm=$r
        end=$r last=$t last_frame=$frame ;;
      *"presents (ms):"*) printf "         %s\n" "${line#*] }" ;;
      *"sample title: "*" swaps, "*) printf "         %s\n" "${line#*] }" ;;
    esac
  done < "$WORK/err"
  wait $pid
  status=$?
  echo "resident memory (MB): at the guest'"'"'s first line ${first:-?}, after warm-up (frame 300) ${warm:-?}, at the end ${end:-?}"
  echo "kestrel exit status $status (the sample ends with 7)"
  [ "$status" -eq 7 ]
'
