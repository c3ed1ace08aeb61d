#!/usr/bin/env bash
# The fiber switch's entry is called only from its assembly, which link-time optimisation does
# not read. The switch's own build line with -flto, linked with -flto into a probe that switches
# to a fiber and back, must link and run.
set -euo pipefail
commands=${1:?path of compile_commands.json}
source=${2:?path of fiber_posix.cpp}
probe=${3:?path of fiber_lto_probe.cpp}
work=$(mktemp -d "${TMPDIR:-/tmp}/ks_fiber_lto_XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "fiber_lto_test: $*" >&2; exit 1; }

source "$(dirname "${BASH_SOURCE[0]}")/build_line.sh"
read_build_line "$commands" "$source" "$work"
# The probe is compiled and linked with the line's options that shape code (the include paths,
# the standard, sanitizers), so both objects agree.
probe_options=()
link_options=()
for word in "${options[@]}"; do
  case $word in
    -I* | -std=* | -D* | -O* | -m* | -f*) probe_options+=("$word") ;;
  esac
  case $word in -fsanitize* | -m* | -O*) link_options+=("$word") ;; esac
done

cd "$folder"
"${compiler[@]}" "${options[@]}" -flto -o "$work/fiber.o" || fail "the switch does not build with -flto"
"${compiler[@]}" "${probe_options[@]}" -flto -c "$probe" -o "$work/probe.o"
"${compiler[@]}" "${link_options[@]}" -flto "$work/probe.o" "$work/fiber.o" -o "$work/probe" 2>"$work/link.txt" ||
  fail "a program with the switch does not link with -flto: $(cat "$work/link.txt")"
"$work/probe" || fail "the probe linked with -flto failed (status $?)"
echo "fiber_lto_test: a program with the switch links with -flto and switches fibers"
