#!/usr/bin/env bash
# Starts or ends the Wine server of a Windows build folder's prefix (<build>/wine-prefix), or
# runs a program in that prefix:
#   bash scripts/wine-server.sh start <build-folder>   made on first use, then kept running
#   bash scripts/wine-server.sh stop <build-folder>
#   bash scripts/wine-server.sh run <build-folder> <program.exe> [args...]
# Started here, Wine's helper programs hold no test's output open.
set -euo pipefail
action=${1:?start or stop}
build=$(cd "${2:?build folder}" && pwd)
wine=$(command -v wine64 || true)
[ -n "$wine" ] || { [ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64; }
if [ -z "$wine" ]; then
  echo "wine-server: wine64 not found; install it with bash scripts/install-deps.sh (package wine64)" >&2
  exit 1
fi
server=$(dirname "$wine")/wineserver64
[ -x "$server" ] || server=$(dirname "$wine")/wineserver
[ -x "$server" ] || server=wineserver
export WINEPREFIX=$build/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
case $action in
  start)
    mkdir -p "$WINEPREFIX"
    # Fails harmlessly when the server runs already.
    "$server" -p </dev/null >/dev/null 2>&1 || true
    "$wine" wineboot --init </dev/null >/dev/null 2>&1
    ;;
  stop) "$server" -k >/dev/null 2>&1 || true ;;
  run)
    shift 2
    exec "$wine" "$@"
    ;;
  *) echo "wine-server: start or stop, not $action" >&2; exit 1 ;;
esac
