#!/usr/bin/env bash
# Runs sfhd_rando's whole job on a miniature game this project makes itself: invented logic
# data, game-data file and dump, written into the folder (default build/rando-demo in the
# checkout; a relative folder is taken from the folder you run the script in), then one seed
# with a fixed name and every kind of hint. Run again, it writes the same copy.
#   scripts/rando-demo.sh [folder]
#   scripts/rando-demo.sh --windows [folder]   the same with sfhd_rando.exe under Wine; for the
#     same seed its copy is byte for byte the Linux one's (KS_WINDOWS_PRESET=windows-runtime
#     takes it from the runtime's Windows tree, build-windows-rt, instead of build-windows)
# The folder must be new, empty or one this script made (it holds rando-demo-folder.txt);
# such a folder is emptied first. Ends with sfhd_rando's status when the run fails.
set -euo pipefail
windows=0
if [ "${1:-}" = "--windows" ]; then
  windows=1
  shift
fi
repo=$(cd "$(dirname "$0")/.." && pwd)
folder=$(realpath -m -- "${1:-$repo/build/rando-demo}")
mark=rando-demo-folder.txt

if [ -e "$folder" ] && [ ! -d "$folder" ]; then
  echo "rando-demo.sh: $folder is not a folder" >&2
  exit 2
fi
if [ -d "$folder" ] && [ -n "$(ls -A -- "$folder")" ] && [ ! -f "$folder/$mark" ]; then
  echo "rando-demo.sh: $folder is not empty and was not made by this script; give a new or empty folder" >&2
  exit 2
fi

cd "$repo"
bash scripts/install-deps.sh
# Ninja configures again by itself when a CMakeLists.txt changed, so a configured folder
# is only built.
[ -f build/build.ninja ] || cmake --preset default
cmake --build --preset default --target sfhd_rando rando_demo_data
rando=$repo/build/tsfhdr/app/sfhd_rando
demo_data=$repo/build/tests/support/rando_demo_data
if [ "$windows" = 1 ]; then
  preset=${KS_WINDOWS_PRESET:-windows}
  case $preset in
    windows) winbuild=$repo/build-windows deps_set=() ;;
    windows-runtime) winbuild=$repo/build-windows-rt deps_set=(--runtime) ;;
    *) echo "rando-demo.sh: KS_WINDOWS_PRESET is windows or windows-runtime, not '$preset'" >&2; exit 2 ;;
  esac
  # The Windows libraries, built once per machine (a cached prefix is reused at once).
  bash scripts/windows-deps.sh "${deps_set[@]}" >/dev/null
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target sfhd_rando
  bash scripts/wine-server.sh start "$winbuild"
  # One command for the lines below: the Windows program in the build folder's Wine prefix.
  rando=$winbuild/sfhd_rando-wine
  printf '#!/bin/sh\nexec bash "%s" run "%s" "%s" "$@"\n' "$repo/scripts/wine-server.sh" "$winbuild" \
    "$winbuild/tsfhdr/app/sfhd_rando.exe" >"$rando"
  chmod +x "$rando"
fi

# Start clean: the old copy, logs and settings would otherwise be read again. Only a folder
# this script made gets here with files in it.
if [ -d "$folder" ]; then
  find "$folder" -mindepth 1 -maxdepth 1 -exec rm -rf -- {} +
fi
mkdir -p "$folder/home"
"$demo_data" "$folder"
# A fixed seed with every kind of hint; the demo tool writes the default settings first.
"$demo_data" --configure "$folder" "$folder/randomized" "seed: EveryHint" "scout_hints: true" "boat_hints: true" \
  "boat_sword_hints: true" "bow_hints: true" "use_always_hints: true" "path_hints: 2" "barren_hints: 2" \
  "item_hints: 2" "location_hints: 2"
status=0
(cd "$folder" && HOME="$folder/home" "$rando" < /dev/null) || status=$?
if [ "$status" -ne 0 ]; then
  echo "sfhd_rando failed with status $status; see $folder/Error Log.txt" >&2
  exit "$status"
fi
echo
echo "Miniature dump:   $folder/dump"
echo "Randomized copy:  $folder/randomized"
for log in "$folder"/logs/*; do echo "Log:              $log"; done
