#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default
# The whole tree once more with clang, and the file readers' fuzz targets, a few seconds each.
FUZZ_SECONDS="${FUZZ_SECONDS:-3}" bash scripts/fuzz.sh
# Windows under test need a display; Xvfb provides one. The suite's summary closes the run.
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset default --output-on-failure
# The threaded test programs once more under ThreadSanitizer (own preset and build folder).
bash scripts/tsan.sh
