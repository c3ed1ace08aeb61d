#!/usr/bin/env bash
# Starts or ends the Wine server of a Windows build folder's prefix (<build>/wine-prefix), or
# runs a program in that prefix:
#   bash scripts/wine-server.sh start <build-folder>   made on first use, then kept running
#   bash scripts/wine-server.sh stop <build-folder>
#   bash scripts/wine-server.sh run <build-folder> <program.exe> [args...]
# Started here, Wine's helper programs hold no test's output open: the server, its services and
# Wine's desktop (explorer.exe /desktop), which Wine otherwise starts from the first program that
# makes a window after the desktop's last program has gone, and which then holds that program's
# output for as long as any Wine program runs. A program of Wine's own that waits for good on a
# pipe keeps the desktop from ending until the server is stopped. A server keeps the display
# it started with for good (one started without a display can never make a window or a Vulkan
# instance), so start waits until $DISPLAY's X server answers, and a server running with
# another display is ended and started again with this one.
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
# Wine turns file names into the locale's bytes: outside a UTF-8 locale a name beyond ASCII
# cannot be made.
[ "$(locale charmap 2>/dev/null)" = UTF-8 ] || export LC_ALL=C.UTF-8
case $action in
  start)
    mkdir -p "$WINEPREFIX"
    if [ -n "${DISPLAY:-}" ]; then
      for _ in $(seq 300); do
        xdpyinfo >/dev/null 2>&1 && break
        sleep 0.1
      done
      if ! xdpyinfo >/dev/null 2>&1; then
        echo "wine-server: the X server of display $DISPLAY does not answer" >&2
        exit 1
      fi
    fi
    marker=$WINEPREFIX/.server-display
    if [ "$(cat "$marker" 2>/dev/null)" != "display=${DISPLAY:-}" ]; then
      "$server" -k >/dev/null 2>&1 || true
      "$server" -w >/dev/null 2>&1 || true
    fi
    printf 'display=%s\n' "${DISPLAY:-}" >"$marker"
    # Fails harmlessly when the server runs already.
    "$server" -p </dev/null >/dev/null 2>&1 || true
    "$wine" wineboot --init </dev/null >/dev/null 2>&1
    # The prefix's user folders (Pictures, Documents and the rest) are links to $HOME when Wine
    # makes them: folders of the prefix instead, so what the tests save there stays in the build.
    for link in "$WINEPREFIX"/drive_c/users/*/*; do
      if [ -L "$link" ]; then rm -f "$link" && mkdir -p "$link"; fi
    done
    # The desktop's keeper: cmd.exe reading a pipe this script opens for reading and writing, so
    # its read never ends; it runs until the server is stopped. The desktop is then made by a
    # program whose output goes nowhere, before any test.
    keeper=$WINEPREFIX/.desktop-keeper
    kept=$(cat "$keeper.pid" 2>/dev/null || true)
    if [ -z "$kept" ] || ! tr '\0' '\n' <"/proc/$kept/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
      rm -f "$keeper"
      mkfifo "$keeper"
      setsid "$wine" cmd.exe <>"$keeper" >/dev/null 2>&1 &
      echo $! >"$keeper.pid"
    fi
    "$wine" rundll32.exe user32.dll,GetDesktopWindow </dev/null >/dev/null 2>&1
    ;;
  stop)
    "$server" -k >/dev/null 2>&1 || true
    "$server" -w >/dev/null 2>&1 || true
    rm -f "$WINEPREFIX/.server-display" "$WINEPREFIX/.desktop-keeper" "$WINEPREFIX/.desktop-keeper.pid"
    ;;
  run)
    shift 2
    exec "$wine" "$@"
    ;;
  *) echo "wine-server: start or stop, not $action" >&2; exit 1 ;;
esac
