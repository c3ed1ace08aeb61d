#!/bin/sh
# Prints every thread's stack of the process $1 and of each process it started (gdb), so a test
# that hangs shows where each of its threads waits.
exec 1>&2
root=$1
tree() {
  [ "$1" = $$ ] && return  # this script and its gdb
  echo "$1"
  for child in $(pgrep -P "$1"); do tree "$child"; done
}
for pid in $(tree "$root"); do
  [ -r "/proc/$pid/cmdline" ] || continue
  echo "=== every thread's stack of process $pid: $(tr '\0' ' ' < "/proc/$pid/cmdline" | cut -c1-300)"
  if command -v gdb >/dev/null; then
    HOME=${HOME:-/tmp} timeout 90 gdb -batch -nx -p "$pid" -ex "set pagination off" -ex "info threads" \
      -ex "thread apply all bt" 2>&1 | grep -v '^\[New LWP\|^\[Thread debugging\|^Using host libthread\|index cache directory'
  else
    echo "(gdb is missing: bash scripts/install-deps.sh)"
  fi
done
echo "=== end of the stacks"
