#!/usr/bin/env bash
# The fiber switch returns onto another stack, so no program that links it may claim shadow
# stacks. The switch's own build line, with -fcf-protection put first as a packager's CXXFLAGS
# (or a compiler's default) would, gives an object marked for branch protection only, and a
# link with an object marked for both keeps branch protection and drops the shadow-stack mark;
# a build that asks for return protection after the file's own option is refused.
set -euo pipefail
commands=${1:?path of compile_commands.json}
source=${2:?path of fiber_posix.cpp}
work=$(mktemp -d "${TMPDIR:-/tmp}/ks_fiber_shadow_stack_XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "fiber_shadow_stack_test: $*" >&2; exit 1; }

source "$(dirname "${BASH_SOURCE[0]}")/build_line.sh"
read_build_line "$commands" "$source" "$work"

notes() { readelf -n "$1" | sed -n 's/.*x86 feature: //p'; }
cd "$folder"
echo 'int probe() { return 1; }' >"$work/probe.cpp"
"${compiler[@]}" -fcf-protection -c "$work/probe.cpp" -o "$work/probe.o"
[[ $(notes "$work/probe.o") == *SHSTK* ]] ||
  fail "the compiler marks no object for shadow stacks, so nothing here can be checked: $(notes "$work/probe.o")"

"${compiler[@]}" -fcf-protection "${options[@]}" -o "$work/fiber.o" ||
  fail "the switch does not build under -fcf-protection"
marks=$(notes "$work/fiber.o")
[[ $marks != *SHSTK* ]] || fail "the switch's object claims shadow stacks: $marks"
[[ $marks == *IBT* ]] || fail "the switch's object lost its branch protection: '$marks'"

"${compiler[@]}" -r -nostdlib "$work/probe.o" "$work/fiber.o" -o "$work/linked.o"
marks=$(notes "$work/linked.o")
[[ $marks != *SHSTK* ]] || fail "a link with the switch claims shadow stacks: $marks"
[[ $marks == *IBT* ]] || fail "a link with the switch lost its branch protection: '$marks'"

if "${compiler[@]}" "${options[@]}" -fcf-protection=full -o "$work/refused.o" 2>"$work/refused.txt"; then
  fail "the switch built with return protection"
fi
grep -q "must be built without shadow-stack protection" "$work/refused.txt" ||
  fail "the refusal does not say why: $(cat "$work/refused.txt")"
echo "fiber_shadow_stack_test: the switch's object is marked '$(notes "$work/fiber.o")', a link with it '$marks'"
