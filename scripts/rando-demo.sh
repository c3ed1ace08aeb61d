#!/usr/bin/env bash
# Runs sfhd_rando's whole job on a miniature game this project makes itself: invented logic
# data, game-data file and dump, written into the folder (default build/rando-demo), then one
# seed with a fixed name and every kind of hint. Run again, it writes the same copy.
#   scripts/rando-demo.sh [folder]
#   scripts/rando-demo.sh --windows [folder]   the same with sfhd_rando.exe under Wine; for the
#     same seed its copy is byte for byte the Linux one's
set -euo pipefail
cd "$(dirname "$0")/.."
windows=0
if [ "${1:-}" = "--windows" ]; then
  windows=1
  shift
fi
bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default --target sfhd_rando rando_demo_data
folder=$(realpath -m "${1:-build/rando-demo}")
rando=$PWD/build/tsfhdr/app/sfhd_rando
demo_data=$PWD/build/tests/support/rando_demo_data
if [ "$windows" = 1 ]; then
  cmake --preset windows
  cmake --build --preset windows --target sfhd_rando
  bash scripts/wine-server.sh start build-windows
  # One command for the lines below: the Windows program in the build folder's Wine prefix.
  rando=$PWD/build-windows/sfhd_rando-wine
  printf '#!/bin/sh\nexec bash "%s" run "%s" "%s" "$@"\n' "$PWD/scripts/wine-server.sh" "$PWD/build-windows" \
    "$PWD/build-windows/tsfhdr/app/sfhd_rando.exe" >"$rando"
  chmod +x "$rando"
fi

# Start clean: the old copy, logs and settings would otherwise be read again.
rm -rf "$folder"
mkdir -p "$folder/home"
"$demo_data" "$folder"
# The first run writes the default config.yaml and preferences.yaml and stops.
console=$(mktemp)
trap 'rm -f "$console"' EXIT
(cd "$folder" && HOME="$folder/home" "$rando" > "$console" 2>&1) || true
# A fixed seed with every kind of hint.
"$demo_data" --configure "$folder" "$folder/randomized" "seed: DemoSeed" "scout_hints: true" "boat_hints: true" \
  "boat_sword_hints: true" "bow_hints: true" "use_always_hints: true" "path_hints: 2" "barren_hints: 2" \
  "item_hints: 2" "location_hints: 2"
(cd "$folder" && HOME="$folder/home" "$rando" 2>&1 | tee "$console")
if grep -q "An error has occured" "$console" || [ ! -d "$folder/logs" ]; then
  echo "sfhd_rando failed; see $folder/Error Log.txt" >&2
  exit 1
fi
echo
echo "Miniature dump:   $folder/dump"
echo "Randomized copy:  $folder/randomized"
for log in "$folder"/logs/*; do echo "Log:              $log"; done
