#!/usr/bin/env bash
# A Windows test program whose window started Wine's desktop (explorer.exe /desktop), in a prefix
# of its own where no desktop ran before, ends under cmake/wine_run.sh with its result while the
# desktop, kept running by another program as the suite's other tests keep it, still runs; and
# what still held its output is named.
#   wine_desktop_test.sh <wine_run.sh> <wine64> <program.exe> <case>
set -euo pipefail
wine_run=${1:?path of wine_run.sh}
wine=${2:?path of wine64}
program=${3:?the Windows program}
case=${4:?its case}
if [ -z "${DISPLAY:-}" ]; then
  echo "wine_desktop_test: no display; skipped"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/ks_wine_desktop_XXXXXX")
export WINEPREFIX=$work/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
server=$(dirname "$wine")/wineserver64
[ -x "$server" ] || server=$(dirname "$wine")/wineserver
[ -x "$server" ] || server=wineserver
keeper=""
cleanup() {
  # Every Wine process of this prefix, the desktop and the keeper among them.
  "$server" -k >/dev/null 2>&1 || true
  "$server" -w >/dev/null 2>&1 || true
  [ -z "$keeper" ] || wait "$keeper" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "wine_desktop_test: $*" >&2; exit 1; }
# The Wine processes of this prefix with the given name in their command line.
prefix_processes() {
  local p
  for p in $(pgrep -f "$1" || true); do
    { tr '\0' '\n' <"/proc/$p/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && echo "$p"
  done
  return 0
}

mkdir -p "$WINEPREFIX"
"$server" -p </dev/null >/dev/null 2>&1
"$wine" wineboot --init </dev/null >/dev/null 2>&1
# The prefix's first desktop, which the start-up made, ends soon after the start-up's programs.
while [ -n "$(prefix_processes 'explorer.exe /desktop')" ]; do sleep 0.2; done

# The run, its output a pipe as under CTest, which waits until every writer has closed it.
cd "$(dirname "$program")"
(
  status=0
  KS_MARKS_MAIN=1 KS_NO_MSGBOX=1 bash "$wine_run" "$wine" "$WINEPREFIX" "$program" --gtest_filter="$case" 2>&1 |
    cat >"$work/out" || status=$?
  echo "$status" >"$work/ended"
) &
run=$!
# Once the program's window has started the desktop, a program of Wine's own that waits for good
# (as the suite's other tests do, one after another) keeps the desktop running.
until [ -n "$(prefix_processes 'explorer.exe /desktop')" ] || [ -e "$work/ended" ]; do sleep 0.1; done
desktop=$(prefix_processes 'explorer.exe /desktop' | head -n 1)
[ -n "$desktop" ] || fail "the program ended without starting Wine's desktop: $(cat "$work/out")"
mkfifo "$work/keeper"
"$wine" cmd.exe <>"$work/keeper" >/dev/null 2>&1 &
keeper=$!

# The program's own time-out (KS_TEST_TIMEOUT, 120 s) bounds the run.
bound=${KS_TEST_TIMEOUT:-120}
for _ in $(seq $((bound * 10))); do
  [ -e "$work/ended" ] && break
  sleep 0.1
done
[ -e "$work/ended" ] ||
  fail "the run's output was still open ${bound} s after it began, held by Wine's desktop (process $desktop);" \
    "its output so far: $(cat "$work/out")"
wait "$run"
[ "$(cat "$work/ended")" = 0 ] || fail "the program failed: $(cat "$work/out")"
grep -q "\[  PASSED  \] 1 test\." "$work/out" || fail "the program did not pass its case: $(cat "$work/out")"
kill -0 "$desktop" 2>/dev/null || fail "the desktop ended before the run: nothing was checked"
grep -q "but its output is still held open by .*explorer\.exe /desktop" "$work/out" ||
  fail "the desktop holding the program's output was not named: $(cat "$work/out")"
echo "wine_desktop_test: the run ended while Wine's desktop (process $desktop) still ran, and named it"
