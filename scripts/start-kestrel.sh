#!/usr/bin/env bash
# Starts a built Kestrel program with its arguments, as scripts/run.sh does:
#   scripts/start-kestrel.sh <program> [arguments...]
# Kestrel needs a display; on a machine without one it runs under xvfb-run, whose screen
# nobody sees. There a window that waits for an answer (the setup window for a refused game
# folder, an error's message box) would wait for ever, so KS_NO_MSGBOX is set: a refused
# folder ends the run with status 1 and its reason instead.
set -euo pipefail
program=$1
shift
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export KS_NO_MSGBOX="${KS_NO_MSGBOX:-1}"
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$program" "$@"
fi
exec "$program" "$@"
