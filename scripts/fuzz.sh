#!/usr/bin/env bash
# Builds the whole tree with clang (so a clang-only compile error shows here too), with the
# libFuzzer targets of the file readers, the shader translator, the dispatchers and the mods
# readers (Yaz0, SARC, rules and patches, expressions, cheats) and the cache container and
# cache records among it,
# and runs each target for a short time
# (FUZZ_SECONDS, default 5) from a generated seed corpus. Crashes and failed checks stop it.
# The shader translator's target also compiles every text the translator accepts with glslang;
# it runs at least 20 seconds (SHADER_FUZZ_SECONDS), as one input takes a compile.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-5}"
cmake --preset fuzz > /dev/null
cmake --build --preset fuzz
bin=build-fuzz/tests
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artifacts="$PWD/build-fuzz/artifacts"
mkdir -p "$artifacts"
"$bin/filetypes/fuzz_make_seeds" "$work/seeds"
"$bin/shaders/cache_fuzz_seeds" "$work/seeds"
for target in "$bin"/*/fuzz_*; do
  name=$(basename "$target")
  # Seed makers are not targets; the translator runs below with its own seeds.
  case "$name" in *make_seeds | fuzz_shaders_translator) continue ;; esac
  reader=${name#fuzz_}
  mkdir -p "$work/corpus/$reader"
  dirs=("$work/corpus/$reader")
  [ -d "$work/seeds/$reader" ] && dirs+=("$work/seeds/$reader")
  echo "fuzzing $reader for ${seconds}s"
  # Run inside the work folder, so whatever a target writes (a log) goes with it.
  (cd "$work" && "$OLDPWD/$target" -max_total_time="$seconds" -rss_limit_mb=1024 -malloc_limit_mb=512 \
    -print_final_stats=0 -artifact_prefix="$artifacts/$reader-" "${dirs[@]}" 2>&1 | tail -n 2) || {
    echo "fuzz target $reader failed; inputs kept in $artifacts"; exit 1; }
done

shaders=build-fuzz/tests/shaders
"$shaders/fuzz_shaders_make_seeds" "$work/seeds/shaders"
mkdir -p "$work/corpus/shaders"
shader_seconds="${SHADER_FUZZ_SECONDS:-$(( seconds > 20 ? seconds : 20 ))}"
echo "fuzzing the shader translator for ${shader_seconds}s"
"$shaders/fuzz_shaders_translator" -max_total_time="$shader_seconds" -rss_limit_mb=1024 -malloc_limit_mb=512 -print_final_stats=0 \
  -artifact_prefix="$artifacts/shaders-" "$work/corpus/shaders" "$work/seeds/shaders" 2>&1 | tail -n 2 || {
  echo "fuzz target shaders failed; inputs kept in $artifacts"; exit 1; }
