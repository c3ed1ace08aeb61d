#!/usr/bin/env bash
# Installs the dependencies, builds the runtime and runs it.
#   scripts/run.sh                 runs the bundled sample title
#   scripts/run.sh --game <dump>   runs your own dump of the game
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Ninja configures again by itself when a CMakeLists.txt changed, so a configured folder
# is only built.
[ -f build/build.ninja ] || cmake --preset default
# The runtime needs a display; on a machine without one, Xvfb provides it.
run=()
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  run=(xvfb-run -a -s "-screen 0 1280x1024x24")
fi
if [ $# -eq 0 ]; then
  # The sample title is our own small PowerPC program: its dump traps everywhere, and its
  # randomized copy holds the real code, which runs in the interpreter.
  cmake --build --preset default --target kestrel_sample
  sample=build/tools/sample_title
  KS_RANDO_GAME="$sample/copy" exec "${run[@]}" "$sample/bin/kestrel_sample" --game "$sample/dump"
fi
cmake --build --preset default --target kestrel
exec "${run[@]}" ./build/runtime/app/kestrel "$@"
