#!/usr/bin/env bash
# Cross-builds for Windows (mingw-w64) the libraries the programs and their tests link and
# Debian does not cross-package, from Debian's own source packages at the versions the Linux
# build uses (or, when the archive no longer serves that source, the newest it does). By
# default only what the randomizer, the platform layer and their tests link (yaml-cpp,
# tinyxml2, googletest); with --runtime also everything the runtime links. Each set goes into
# a prefix of its own under the user's cache folder, named by the versions built and the
# compiler's, so every clone on the machine reuses it; a second run builds nothing. A prefix
# is renamed into place only once it is complete.
#   bash scripts/windows-deps.sh [--runtime]                 builds what is missing, prints the prefix last
#   bash scripts/windows-deps.sh [--runtime] --print-prefix  only prints the prefix (nothing built)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

runtime=0
print_prefix=0
for arg in "$@"; do
  case $arg in
    --runtime) runtime=1 ;;
    --print-prefix) print_prefix=1 ;;
    *) echo "windows-deps: unknown argument '$arg' (--runtime, --print-prefix)" >&2; exit 2 ;;
  esac
done

# Source package, the Debian package whose installed version pins it, and how it is built.
# The header-only libraries (Vulkan's, SPIR-V's and Boost's headers) are the Linux packages'
# own: the archive no longer serves spirv-headers' source, and headers hold no code for one
# system.
sources=(
  openssl:openssl:libssl-dev
  spirv-tools:spirv-tools:spirv-tools
  glslang:glslang:glslang-dev
  zstd:libzstd:libzstd-dev
  fmt:fmtlib:libfmt-dev
  sdl2:libsdl2:libsdl2-dev
  stb:libstb:libstb-dev
  imgui:imgui:libimgui-dev
  png:libpng1.6:libpng-dev
  abseil:abseil:libabsl-dev
  yaml-cpp:yaml-cpp:libyaml-cpp-dev
  tinyxml2:tinyxml2:libtinyxml2-dev
  googletest:googletest:googletest
)
# Without the runtime: the randomizer's and the platform layer's, the last three above.
if [ "$runtime" = 0 ]; then sources=("${sources[@]: -3}"); fi

installed_version() {
  local v
  v=$(dpkg-query -W -f='${source:Version}' "$1" 2>/dev/null) || true
  if [ -z "$v" ]; then
    echo "windows-deps: $1 is not installed; run bash scripts/install-deps.sh" >&2
    exit 1
  fi
  echo "$v"
}

# The source versions the archive offers for one package, newest first.
offered_versions() {
  apt-cache showsrc --only-source "$1" 2>/dev/null | awk '/^Version:/ { print $2 }' | sort -rV | uniq
}

if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  echo "windows-deps: x86_64-w64-mingw32-g++-posix not found; run bash scripts/install-deps.sh (package mingw-w64)" >&2
  exit 1
fi
compiler=mingw-gcc-$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)
cache=${XDG_CACHE_HOME:-$HOME/.cache}
base=$cache/kestrel/windows-deps
# The prefix is named by the versions built; which ones those are is known only once their
# sources are fetched, so an index named by the installed versions points at it.
installed_key=""
for s in "${sources[@]}"; do
  IFS=: read -r id _ pin <<<"$s"
  installed_key+="$id-$(installed_version "$pin")_"
done
index=$base/index-$(printf '%s%s' "$installed_key" "$compiler" | sha1sum | cut -c1-16)
# The small set's prefix spells its versions out, the whole set's (too long for that) names
# them by their hash.
prefix_name() {  # key of id-version_ pairs
  if [ "$runtime" = 0 ]; then echo "$1$compiler"; else echo "$(printf '%s' "$1" | sha1sum | cut -c1-16)-$compiler"; fi
}
prefix_of_index() {
  local p=""
  [ -f "$index" ] && p=$(cat "$index")
  if [ -n "$p" ] && [ -f "$p/.complete" ]; then echo "$p"; fi
}

if [ "$print_prefix" = 1 ]; then
  p=$(prefix_of_index)
  # Not built yet (or built before the index was kept): the prefix the installed versions name.
  echo "${p:-$base/$(prefix_name "$installed_key")}"
  exit 0
fi
prefix=$(prefix_of_index)
if [ -z "$prefix" ] && [ -f "$base/$(prefix_name "$installed_key")/.complete" ]; then
  prefix=$base/$(prefix_name "$installed_key")
fi
if [ -n "$prefix" ]; then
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

work=$base/work-$$
stage=$base/partial-$$
rm -rf "$work" "$stage"
mkdir -p "$work"
trap 'rm -rf "$work" "$stage"' EXIT
toolchain=$root/cmake/x86_64-w64-mingw32.cmake

# Several libraries build at once (below), so each gets a share of the machine.
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(( $(nproc) / 3 > 2 ? $(nproc) / 3 : 2 ))}
# The libraries built so far are found in the stage; pkg-config reads only their files.
export KS_WINDOWS_DEPS=$stage PKG_CONFIG_LIBDIR=$stage/lib/pkgconfig PKG_CONFIG_PATH=

declare -A built_version
unpack() {  # source-package version destination: 0 when its source folder was fetched and unpacked
  rm -rf "$3"
  mkdir -p "$3"
  (cd "$3" && apt-get source --only-source "$1=$2" >/dev/null 2>>"$work/fetch.log") || true
  [ -n "$(find "$3" -mindepth 1 -maxdepth 1 -type d -name "$1-*" -print -quit)" ]
}

fetch() {  # id source-package installed-version: unpacks the source, prints its folder
  local id=$1 src=$2 want=$3 v dest=$work/src-$1
  : >"$work/fetch.log"
  if ! unpack "$src" "$want" "$dest"; then
    v=""
    for v in $(offered_versions "$src"); do
      [ "$v" != "$want" ] || continue
      if unpack "$src" "$v" "$dest"; then break; fi
      v=""
    done
    if [ -z "$v" ]; then
      cat "$work/fetch.log" >&2
      echo "windows-deps: the source of $src $want cannot be fetched, nor any other version of it" >&2
      exit 1
    fi
    echo "windows-deps: $src $want cannot be fetched as source; building $v, the archive's" >&2
    want=$v
  fi
  built_version[$id]=$want
  find "$dest" -mindepth 1 -maxdepth 1 -type d -name "$src-*" | head -n1
}

cmake_build() {  # source-folder cmake-options...
  local src=$1
  shift
  local b=$work/build-$current
  rm -rf "$b"
  cmake -S "$src" -B "$b" -G Ninja --toolchain "$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$stage" -DCMAKE_INSTALL_LIBDIR=lib \
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_CROSSCOMPILING_EMULATOR= "$@" >&2
  cmake --build "$b" -j "$jobs" >&2
  cmake --install "$b" >&2
  rm -rf "$b"
}

# ImGui has no build of its own upstream: the core, the C++ string helpers and the SDL2
# back ends, with stb's font packer and rasteriser from libstb as on Linux.
imgui_build() {  # source-folder
  cat >"$1/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(imgui CXX)
find_package(SDL2 REQUIRED)
file(GLOB core *.cpp misc/cpp/*.cpp)
add_library(imgui STATIC ${core} backends/imgui_impl_sdl.cpp backends/imgui_impl_sdlrenderer.cpp)
target_include_directories(imgui PRIVATE . ${CMAKE_INSTALL_PREFIX}/include)
target_compile_definitions(imgui PRIVATE
  "IMGUI_STB_RECT_PACK_FILENAME=<stb/stb_rect_pack.h>" "IMGUI_STB_TRUETYPE_FILENAME=<stb/stb_truetype.h>")
target_link_libraries(imgui PRIVATE SDL2::SDL2-static)
install(TARGETS imgui ARCHIVE DESTINATION lib)
file(GLOB headers *.h misc/cpp/*.h)
install(FILES ${headers} DESTINATION include/imgui)
install(FILES backends/imgui_impl_sdl.h backends/imgui_impl_sdlrenderer.h DESTINATION include/imgui/backends)
CMAKE
  cmake_build "$1"
}

openssl_build() {  # source-folder
  local b=$work/build-openssl
  mkdir -p "$b"
  (cd "$b" && "$1/Configure" mingw64 no-shared no-tests --cross-compile-prefix=x86_64-w64-mingw32- \
     --prefix="$stage" --libdir=lib >&2 && make -j "$jobs" build_libs >&2 && make install_dev >&2)
  rm -rf "$b"
}

mkdir -p "$stage"
mingw_lib=/usr/x86_64-w64-mingw32
build_one() {  # id: builds and installs one fetched library into the stage
  local id=$1 dir=${src_dir[$1]}
  current=$id
  case $id in
    zstd) cmake_build "$dir/build/cmake" -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF ;;
    fmt) cmake_build "$dir" -DFMT_TEST=OFF -DFMT_DOC=OFF ;;
    sdl2) cmake_build "$dir" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF ;;
    stb) install -d "$stage/include/stb" && install -m 0644 "$dir"/stb_*.h "$stage/include/stb/" ;;
    imgui) imgui_build "$dir" ;;
    png) cmake_build "$dir" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
           -DZLIB_LIBRARY="$mingw_lib/lib/libz.a" -DZLIB_INCLUDE_DIR="$mingw_lib/include" ;;
    abseil) cmake_build "$dir" -DCMAKE_CXX_STANDARD=17 -DABSL_PROPAGATE_CXX_STD=ON -DBUILD_TESTING=OFF ;;
    spirv-tools)
      # The host's SPIR-V headers, in a folder of their own (not all of /usr/include).
      mkdir -p "$work/spirv-headers/include"
      ln -sfn /usr/include/spirv "$work/spirv-headers/include/spirv"
      cmake_build "$dir" -DSPIRV-Headers_SOURCE_DIR="$work/spirv-headers" -DSPIRV_SKIP_TESTS=ON \
                   -DSPIRV_SKIP_EXECUTABLES=ON -DSPIRV_WERROR=OFF -DSPIRV_TOOLS_BUILD_STATIC=ON \
                   -DSPIRV_TOOLS_LIBRARY_TYPE=STATIC ;;
    glslang) cmake_build "$dir" -DBUILD_EXTERNAL=OFF -DENABLE_CTEST=OFF -DBUILD_TESTING=OFF ;;
    openssl) openssl_build "$dir" ;;
    yaml-cpp) cmake_build "$dir" -DYAML_CPP_BUILD_TESTS=OFF -DYAML_CPP_BUILD_TOOLS=OFF -DYAML_CPP_BUILD_CONTRIB=OFF ;;
    tinyxml2) cmake_build "$dir" -Dtinyxml2_BUILD_TESTING=OFF -DBUILD_TESTING=OFF ;;
    googletest) cmake_build "$dir" -DBUILD_GMOCK=ON -Dgtest_force_shared_crt=ON ;;
  esac
  rm -rf "$dir"
}

# Every source first, one at a time (apt's own lock), then the builds side by side, each
# library's output in a log of its own; a chain holds libraries built on an earlier one's
# files (glslang after SPIRV-Tools, ImGui after SDL2 and stb).
declare -A src_dir
for s in "${sources[@]}"; do
  IFS=: read -r id src pin <<<"$s"
  fetch "$id" "$src" "$(installed_version "$pin")" >"$work/dir"
  src_dir[$id]=$(cat "$work/dir")
done
chains=(openssl "spirv-tools glslang" "sdl2 stb imgui" abseil png zstd fmt yaml-cpp tinyxml2 googletest)
pids=()
for chain in "${chains[@]}"; do
  wanted=""
  for id in $chain; do [ -n "${src_dir[$id]:-}" ] && wanted+="$id "; done
  [ -n "$wanted" ] || continue
  (
    for id in $wanted; do
      echo "windows-deps: building $id ${built_version[$id]} for x86_64-w64-mingw32" >&2
      if ! build_one "$id" >"$work/log-$id" 2>&1; then
        tail -n 40 "$work/log-$id" >&2
        echo "windows-deps: building $id failed (the lines above end its log)" >&2
        exit 1
      fi
    done
  ) &
  pids+=($!)
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
[ "$failed" = 0 ] || exit 1
for s in "${sources[@]}"; do
  IFS=: read -r id src _ <<<"$s"
  printf '%s %s\n' "$src" "${built_version[$id]}" >>"$stage/versions.txt"
done
built_key=""
for s in "${sources[@]}"; do
  IFS=: read -r id _ _ <<<"$s"
  built_key+="$id-${built_version[$id]}_"
done
prefix=$base/$(prefix_name "$built_key")
# The files that name the stage's path name the prefix's, where the libraries stay.
grep -rlF --null "$stage" "$stage" --include='*.cmake' --include='*.pc' | xargs -0 -r sed -i "s|$stage|$prefix|g"
touch "$stage/.complete"
# Another clone may have finished the same prefix meanwhile: its copy is as good.
if [ -f "$prefix/.complete" ]; then
  rm -rf "$stage"
else
  rm -rf "$prefix"
  mv "$stage" "$prefix"
fi
printf '%s\n' "$prefix" >"$index.tmp-$$"
mv "$index.tmp-$$" "$index"
echo "windows-deps: built into $prefix" >&2
echo "$prefix"
