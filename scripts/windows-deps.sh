#!/usr/bin/env bash
# Cross-builds for Windows (mingw-w64) the libraries that the randomizer, the platform layer
# and their tests need and Debian does not cross-package: yaml-cpp, tinyxml2 and googletest,
# from Debian's own source packages at the versions the Linux build uses. They go into a
# prefix under the user's cache folder named by those versions and the compiler's, so every
# clone on the machine reuses it; a second run builds nothing.
#   bash scripts/windows-deps.sh                 builds what is missing, prints the prefix last
#   bash scripts/windows-deps.sh --print-prefix  only prints the prefix
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# Source package name and the Debian package whose installed version pins it.
sources=(yaml-cpp:libyaml-cpp-dev tinyxml2:libtinyxml2-dev googletest:googletest)

source_version() {
  local v
  v=$(dpkg-query -W -f='${source:Version}' "$1" 2>/dev/null) || true
  if [ -z "$v" ]; then
    echo "windows-deps: $1 is not installed; run bash scripts/install-deps.sh" >&2
    exit 1
  fi
  echo "$v"
}

key=""
for s in "${sources[@]}"; do
  key+="${s%%:*}-$(source_version "${s#*:}")_"
done
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  echo "windows-deps: x86_64-w64-mingw32-g++-posix not found; run bash scripts/install-deps.sh (package mingw-w64)" >&2
  exit 1
fi
key+="mingw-gcc-$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)"
cache=${XDG_CACHE_HOME:-$HOME/.cache}
prefix=$cache/kestrel/windows-deps/$key

if [ "${1:-}" = "--print-prefix" ]; then
  echo "$prefix"
  exit 0
fi

if [ -f "$prefix/.complete" ]; then
  echo "windows-deps: reusing $prefix" >&2
  echo "$prefix"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# apt-get source needs deb-src entries; they are added for the Debian archive apt already
# uses (the system's own suites), nothing else.
have_deb_src() {
  grep -Eqs '^[[:space:]]*deb-src[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list ||
    grep -Eqs '^Types:.*deb-src' /etc/apt/sources.list.d/*.sources
}
if ! have_deb_src; then
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  entries=$(
    {
      # One-line entries: "deb [options] uri suite components".
      cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
        awk -v c="$codename" '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ "^" c "(-|$)") { sub(/^deb/, "deb-src"); print; break } }'
      # deb822 stanzas: the same fields with deb-src as their type.
      for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk -v c="$codename" -v RS= -v ORS='\n\n' '
          /(^|\n)Types:[^\n]*deb/ && $0 ~ ("(^|\n)Suites:[^\n]*[ \t]" c "([- \t\n]|$)") {
            out = ""
            n = split($0, lines, "\n")
            for (i = 1; i <= n; i++) {
              if (lines[i] ~ /^#/) continue
              if (lines[i] ~ /^Types:/) lines[i] = "Types: deb-src"
              out = out lines[i] "\n"
            }
            printf "%s\n", out
          }' "$f"
      done
    }
  )
  if [ -z "$entries" ]; then
    echo "windows-deps: no Debian archive for '$codename' found in apt's sources to add deb-src entries for" >&2
    exit 1
  fi
  if grep -q '^deb-src' <<<"$entries"; then
    printf '%s\n' "$entries" | grep '^deb-src' | $SUDO tee /etc/apt/sources.list.d/kestrel-deb-src.list >/dev/null
  else
    printf '%s\n' "$entries" | $SUDO tee /etc/apt/sources.list.d/kestrel-deb-src.sources >/dev/null
  fi
  echo "windows-deps: added deb-src entries for the $codename archive apt uses" >&2
  $SUDO apt-get update >&2
fi

work=$cache/kestrel/windows-deps/work-$$
stage=$prefix.partial-$$
rm -rf "$work" "$stage"
mkdir -p "$work"
trap 'rm -rf "$work" "$stage"' EXIT
toolchain=$root/cmake/x86_64-w64-mingw32.cmake

build() {  # name version cmake-options...
  local name=$1 version=$2
  shift 2
  echo "windows-deps: building $name $version for x86_64-w64-mingw32" >&2
  (cd "$work" && apt-get source --only-source "$name=$version" >&2)
  local src
  src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name "$name-*" | head -n1)
  cmake -S "$src" -B "$work/build-$name" -G Ninja --toolchain "$toolchain" \
    -DKS_WINDOWS_DEPS="$stage" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$stage" \
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_CROSSCOMPILING_EMULATOR= "$@" >&2
  cmake --build "$work/build-$name" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-4}" >&2
  cmake --install "$work/build-$name" >&2
  rm -rf "$src" "$work/build-$name"
}

mkdir -p "$stage"
for s in "${sources[@]}"; do
  name=${s%%:*}
  version=$(source_version "${s#*:}")
  case $name in
    yaml-cpp) build "$name" "$version" -DYAML_CPP_BUILD_TESTS=OFF -DYAML_CPP_BUILD_TOOLS=OFF -DYAML_CPP_BUILD_CONTRIB=OFF ;;
    tinyxml2) build "$name" "$version" -Dtinyxml2_BUILD_TESTING=OFF -DBUILD_TESTING=OFF ;;
    googletest) build "$name" "$version" -DBUILD_GMOCK=ON -Dgtest_force_shared_crt=ON ;;
  esac
done
touch "$stage/.complete"
# Another clone may have finished the same prefix meanwhile: its copy is as good.
if [ -f "$prefix/.complete" ]; then
  rm -rf "$stage"
else
  rm -rf "$prefix"
  mv "$stage" "$prefix"
fi
echo "windows-deps: built into $prefix" >&2
echo "$prefix"
