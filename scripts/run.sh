#!/usr/bin/env bash
# Installs the dependencies, builds the runtime and runs it; arguments go to kestrel.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default --target kestrel
exec ./build/runtime/app/kestrel "$@"
