#!/usr/bin/env bash
# cmake/wine_run.sh against a stand-in for wine64 that runs a bash "program": a run that fails
# before the program marks main is made once more and logged; a program that reached main, or
# one that marks nothing, is never run again; a helper the program leaves running with its
# output (as Wine's desktop can) neither holds the run's output open nor goes unnamed.
set -euo pipefail
wine_run=${1:?path of wine_run.sh}
work=$(mktemp -d "${TMPDIR:-/tmp}/ks_wine_run_test_XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/build/wine-prefix"
# The stand-in: Wine's drive Z: is the host's root, so Z:/x is /x.
cat >"$work/wine64" <<'STANDIN'
#!/usr/bin/env bash
program=$1
shift
exec bash "$program" "$@"
STANDIN
chmod +x "$work/wine64"
# A test program: fails inside "Wine's start-up" (before main) as many times as its count file
# says, then marks main and ends with the status given.
cat >"$work/program.exe" <<'PROGRAM'
count=$1 status=$2 helper=${HELPER_FILE:-}
left=$(cat "$count")
if [ "$left" -gt 0 ]; then echo $((left - 1)) >"$count"; exit 1; fi
[ -z "${KS_MAIN_MARKER:-}" ] || : >"${KS_MAIN_MARKER#Z:}"
echo "ran main"
# A helper that inherits the program's output and outlives it; its id goes to the file named.
if [ -n "$helper" ]; then
  bash -c 'exec -a ks-held-helper sleep 120' &
  echo $! >"$helper"
fi
exit "$status"
PROGRAM
log=$work/build/wine-restarts.log
fail() { echo "wine_run_test: $*" >&2; exit 1; }
run() {  # <marks main> <starts that fail> <status of the run that reaches main> [arguments...]
  echo "$2" >"$work/count"
  status=0
  env ${1:+KS_MARKS_MAIN=1} bash "$wine_run" "$work/wine64" "$work/build/wine-prefix" "$work/program.exe" \
    "$work/count" "$3" "${@:4}" >"$work/out" 2>"$work/err" || status=$?
}

run 1 1 0 --gtest_filter=Suite.Case
[ "$status" = 0 ] || fail "a start Wine failed once was not made again (status $status): $(cat "$work/err")"
grep -q "ran main" "$work/out" || fail "the second start did not run main"
grep -q "program.exe ended with status 1 before reaching main" "$work/err" || fail "the restart was not said: $(cat "$work/err")"
[ "$(grep -c "before reaching main" "$log")" = 1 ] || fail "the restart was not logged once"
# The log's line names the time and the case, so the start made again is matched to its test.
grep -Eq '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z Suite\.Case: wine_run: program\.exe ended' "$log" ||
  fail "the logged restart names no time and case: $(cat "$log")"

run 1 2 0
[ "$status" = 1 ] || fail "a program was started more than twice (status $status)"
[ "$(cat "$work/count")" = 0 ] || fail "a third start was made"
[ "$(grep -c "before reaching main" "$log")" = 2 ] || fail "the second restart was not logged"
grep -Eq 'Z program\.exe: wine_run: ' "$log" || fail "a restart without a case does not name its program: $(cat "$log")"

run 1 0 3
[ "$status" = 3 ] || fail "a program that reached main lost its status ($status)"
grep -q "before reaching main" "$work/err" && fail "a program that reached main was started again"

run "" 1 0
[ "$status" = 1 ] || fail "a program that marks nothing was started again (status $status)"
[ "$(grep -c "before reaching main" "$log")" = 2 ] || fail "a program that marks nothing was logged"
# The run's output is a pipe, as under CTest, which waits until every writer has closed it.
echo 0 >"$work/count"
status=0
HELPER_FILE=$work/helper KS_MARKS_MAIN=1 bash "$wine_run" "$work/wine64" "$work/build/wine-prefix" \
  "$work/program.exe" "$work/count" 0 --gtest_filter=Suite.Held 2>&1 | cat >"$work/out" || status=$?
helper=$(cat "$work/helper")
alive=0
kill -0 "$helper" 2>/dev/null && alive=1
kill "$helper" 2>/dev/null || true
[ "$alive" = 1 ] || fail "the run's output stayed open until the helper the program left had ended"
[ "$status" = 0 ] || fail "a program that passed and left a helper lost its status ($status): $(cat "$work/out")"
grep -q "ran main" "$work/out" || fail "the program's output was lost: $(cat "$work/out")"
grep -q "program.exe ended (status 0), but its output is still held open by $helper (ks-held-helper 120)" \
  "$work/out" || fail "the helper holding the output was not named: $(cat "$work/out")"
grep -Eq 'Z Suite\.Held: wine_run: program\.exe ended \(status 0\), but its output is still held open by' "$log" ||
  fail "the held output was not logged with its case: $(cat "$log")"
echo "wine_run_test: passed"
