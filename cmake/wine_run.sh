#!/usr/bin/env bash
# Runs a Windows program under Wine: wine_run.sh <wine64> <prefix> <program> [args...].
# scripts/wine-server.sh starts the prefix's server and Wine's helper programs beforehand (the
# test command does); without it each program starts them itself and its output stays open
# until they end, a few seconds later.
set -euo pipefail
# A start that fails before the program writes anything would otherwise leave no cause.
trap 'echo "wine_run: failed at line $LINENO with status $?" >&2' ERR
wine=$1
export WINEPREFIX=$2 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine turns file names into the locale's bytes: outside a UTF-8 locale a name beyond ASCII
# cannot be made.
[ "$(locale charmap 2>/dev/null)" = UTF-8 ] || export LC_ALL=C.UTF-8
shift 2
status=0
"$wine" "$@" || status=$?
[ "$status" = 0 ] || echo "wine_run: $(basename "$1") under $(basename "$wine") ended with status $status" >&2
exit "$status"
