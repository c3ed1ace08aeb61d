#!/usr/bin/env bash
# Runs a Windows program under Wine: wine_run.sh <wine64> <prefix> <program> [args...].
# scripts/wine-server.sh starts the prefix's server and Wine's helper programs beforehand (the
# test command does). A helper a program starts itself (Wine's desktop, a service) inherits the
# program's output: the program writes into pipes of this script's own, relayed to its output,
# so the run ends with the program. A helper that still holds them is named (on standard error
# and in the log below) and the run ends without waiting for it.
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
work=$(mktemp -d "${TMPDIR:-/tmp}/ks_wine_run_XXXXXX")
trap 'rm -rf "$work"' EXIT
# How long the relays may take to pass on what the program wrote before it ended.
drain_tenths=50
runs=0

# Runs "$wine" "$@" with its output through the relays; sets status.
run_program() {
  runs=$((runs + 1))
  local out=$work/stdout.$runs err=$work/stderr.$runs
  mkfifo "$out" "$err"
  cat <"$out" &
  local out_relay=$!
  cat <"$err" >&2 &
  local err_relay=$!
  status=0
  "$wine" "$@" >"$out" 2>"$err" || status=$?
  local tenths=0
  while [ -n "$(jobs -pr)" ] && [ "$tenths" -lt "$drain_tenths" ]; do
    sleep 0.1
    tenths=$((tenths + 1))
  done
  [ -n "$(jobs -pr)" ] || return 0
  # Something the program started still writes to or holds its output: named, then let go.
  local holders="" link pid
  while read -r link; do
    pid=${link#/proc/}
    pid=${pid%%/*}
    [ "$pid" != "$out_relay" ] && [ "$pid" != "$err_relay" ] || continue
    case " $holders " in *" $pid "*) continue ;; esac
    holders+=" $pid"
  done < <(find /proc/[0-9]*/fd -maxdepth 1 \( -lname "$out" -o -lname "$err" \) 2>/dev/null || true)
  local named=""
  for pid in $holders; do
    named+="${named:+, }$pid ($(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | sed 's/ *$//'))"
  done
  kill "$out_relay" "$err_relay" 2>/dev/null || true
  wait "$out_relay" "$err_relay" 2>/dev/null || true
  local line="wine_run: $name ended (status $status), but its output is still held open by ${named:-a process that could not be named}; ending without waiting for it"
  echo "$line" >&2
  echo "$(date -u +%Y-%m-%dT%H:%M:%SZ) $test: $line" >>"$restarts"
}

if [ -n "$marks" ]; then
  export KS_MAIN_MARKER="Z:$work/reached-main"
  run_program "$@"
  if [ "$status" != 0 ] && [ ! -e "$work/reached-main" ]; then
    line="wine_run: $name ended with status $status before reaching main (Wine's start-up failed); starting it again"
    echo "$line" >&2
    echo "$(date -u +%Y-%m-%dT%H:%M:%SZ) $test: $line" >>"$restarts"
    run_program "$@"
  fi
else
  run_program "$@"
fi
[ "$status" = 0 ] || echo "wine_run: $name under $(basename "$wine") ended with status $status" >&2
exit "$status"
