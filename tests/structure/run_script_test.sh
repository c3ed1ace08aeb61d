#!/usr/bin/env bash
# What `scripts/run.sh --game <dump>` builds puts randomizer/sfhd_rando beside kestrel. run.sh
# runs with stand-ins for the installer, cmake and the start, which note what they were asked;
# this tree's build graph then says whether the targets it builds make the link.
#   run_script_test.sh <source folder> <build folder> <ninja> <kestrel> <sfhd_rando>
set -euo pipefail
source_dir=$1 build_dir=$2 ninja=$3 kestrel=$4 rando=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
real_bash=$(command -v bash)
cat > "$work/bin/bash" <<STANDIN
#!$real_bash
case "\$1" in
  scripts/install-deps.sh) exit 0 ;;
  scripts/start-kestrel.sh) echo "start \$*" >> "$work/asked"; exit 0 ;;
esac
exec "$real_bash" "\$@"
STANDIN
cat > "$work/bin/cmake" <<STANDIN
#!$real_bash
echo "cmake \$*" >> "$work/asked"
STANDIN
chmod +x "$work/bin/bash" "$work/bin/cmake"
PATH="$work/bin:$PATH" "$real_bash" "$source_dir/scripts/run.sh" --game "$work/dump" ||
  { echo "FAIL: scripts/run.sh --game ended with status $?"; exit 1; }
build=$(grep -m1 '^cmake --build ' "$work/asked" || true)
[[ $build == *" --target "* ]] || { echo "FAIL: run.sh --game built no target: $(cat "$work/asked")"; exit 1; }
read -r -a targets <<< "${build##* --target }"
grep -qxF "start scripts/start-kestrel.sh ./build/runtime/app/kestrel --game $work/dump" "$work/asked" ||
  { echo "FAIL: run.sh --game did not start kestrel with the dump: $(cat "$work/asked")"; exit 1; }
# Every command those targets need, whether or not it is due; the link is one of them.
link="create_symlink $rando $(dirname "$kestrel")/randomizer/sfhd_rando"
if ! "$ninja" -C "$build_dir" -t commands "${targets[@]}" | grep -qF -- "$link"; then
  echo "FAIL: the targets run.sh --game builds (${targets[*]}) do not make randomizer/sfhd_rando beside kestrel"
  exit 1
fi
echo "run.sh --game builds ${targets[*]}, which link randomizer/sfhd_rando beside kestrel"
