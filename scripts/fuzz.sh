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
# A failed target's report: the failed check or the sanitizer's words, the top of the stack,
# and the input that did it in hex, so a log that keeps only its end still shows the cause.
report() {
  local name=$1 log=$2
  echo "fuzz target $name failed; inputs kept in $artifacts"
  local cause="FUZZ_CHECK failed|runtime error|ERROR: [A-Za-z]+Sanitizer|ERROR: libFuzzer"
  if grep -q -E "$cause" "$log"; then
    sed -n -E "/$cause/,/^SUMMARY/p" "$log" \
      | grep -v -E "in (fuzzer::|__sanitizer_|__libc_|__pthread_kill|raise |abort |_start|main )|libc\.so|^NOTE|^ +Combine" \
      | head -n 16
  else
    tail -n 20 "$log"
  fi
  local input
  input=$(ls -t "$artifacts/$name-"* 2>/dev/null | head -n 1)
  [ -n "$input" ] && { echo "input $input:"; od -A x -t x1 -v "$input" | head -n 24; }
  return 0
}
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
    -print_final_stats=0 -artifact_prefix="$artifacts/$reader-" "${dirs[@]}" > "$work/$reader.log" 2>&1) || {
    report "$reader" "$work/$reader.log"; exit 1; }
  tail -n 2 "$work/$reader.log"
done

shaders=build-fuzz/tests/shaders
"$shaders/fuzz_shaders_make_seeds" "$work/seeds/shaders"
mkdir -p "$work/corpus/shaders"
shader_seconds="${SHADER_FUZZ_SECONDS:-$(( seconds > 20 ? seconds : 20 ))}"
echo "fuzzing the shader translator for ${shader_seconds}s"
"$shaders/fuzz_shaders_translator" -max_total_time="$shader_seconds" -rss_limit_mb=1024 -malloc_limit_mb=512 -print_final_stats=0 \
  -artifact_prefix="$artifacts/shaders-" "$work/corpus/shaders" "$work/seeds/shaders" > "$work/shaders.log" 2>&1 || {
  report shaders "$work/shaders.log"; exit 1; }
tail -n 2 "$work/shaders.log"
