#!/usr/bin/env bash
# Runs a Windows program under Wine: wine_run.sh <wine64> <prefix> <program> [args...].
# scripts/wine-server.sh starts the prefix's server and Wine's helper programs beforehand (the
# test command does); without it each program starts them itself and its output stays open
# until they end, a few seconds later.
# A program that marks reaching main (KS_MARKS_MAIN=1: the test programs) and fails without the
# mark never ran: Wine's own start-up failed under load. That run, and only that one, is made
# once more; each such start, and each start a test's child needed again, is a line of
# <prefix>/../wine-restarts.log (the time and the test first), which the test command counts in
# its summary.
set -euo pipefail
# A start that fails before the program writes anything would otherwise leave no cause.
trap 'echo "wine_run: failed at line $LINENO with status $?" >&2' ERR
wine=$1
export WINEPREFIX=$2 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine turns file names into the locale's bytes: outside a UTF-8 locale a name beyond ASCII
# cannot be made.
[ "$(locale charmap 2>/dev/null)" = UTF-8 ] || export LC_ALL=C.UTF-8
shift 2
restarts=$(cd "$(dirname "$WINEPREFIX")" && pwd)/wine-restarts.log
# Wine's drive Z: is the root of the host's files.
export KS_START_RETRY_LOG="Z:$restarts"
name=$(basename "$1")
# The case a test program runs (CTest gives each its filter), else the program.
test=$name
for arg in "$@"; do
  case $arg in --gtest_filter=*) test=${arg#--gtest_filter=} ;; esac
done
marks=${KS_MARKS_MAIN:-}
unset KS_MARKS_MAIN
status=0
if [ -n "$marks" ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/ks_wine_run_XXXXXX")
  trap 'rm -rf "$work"' EXIT
  export KS_MAIN_MARKER="Z:$work/reached-main"
  "$wine" "$@" || status=$?
  if [ "$status" != 0 ] && [ ! -e "$work/reached-main" ]; then
    line="wine_run: $name ended with status $status before reaching main (Wine's start-up failed); starting it again"
    echo "$line" >&2
    echo "$(date -u +%Y-%m-%dT%H:%M:%SZ) $test: $line" >>"$restarts"
    status=0
    "$wine" "$@" || status=$?
  fi
else
  "$wine" "$@" || status=$?
fi
[ "$status" = 0 ] || echo "wine_run: $name under $(basename "$wine") ended with status $status" >&2
exit "$status"
