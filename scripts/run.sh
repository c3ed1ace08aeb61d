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
# The runtime needs a display; on a machine without one, scripts/start-kestrel.sh runs it
# under Xvfb, where nothing waits for an answer nobody can give.
if [ $# -eq 0 ]; then
  # The sample title is our own small PowerPC program: its dump traps everywhere, and its
  # randomized copy holds the real code, which runs in the interpreter.
  cmake --build --preset default --target kestrel_sample
  sample=build/tools/sample_title
  KS_RANDO_GAME="$sample/copy" exec bash scripts/start-kestrel.sh "$sample/bin/kestrel_sample" --game "$sample/dump"
fi
# The menu's Randomizer tab starts randomizer/sfhd_rando beside kestrel: its link is built too.
cmake --build --preset default --target kestrel kestrel_randomizer_link
exec bash scripts/start-kestrel.sh ./build/runtime/app/kestrel "$@"
