#!/usr/bin/env bash
# Installs every Debian 12 package that building, testing and running Kestrel and sfhd_rando need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ gcc pkg-config git python3
  # a compiler cache shared by every tree the test command builds
  ccache
  # tests and benchmarks; gdb prints the stacks of a test that outlasts its time-out
  libgtest-dev libgmock-dev googletest libbenchmark-dev gdb
  # runtime libraries
  libsdl2-dev libimgui-dev libstb-dev fonts-dejavu-core glslang-dev glslang-tools spirv-tools spirv-headers
  libzstd-dev zlib1g-dev libpng-dev libfmt-dev libabsl-dev libyaml-cpp-dev libtinyxml2-dev
  libvulkan-dev libssl-dev libboost-context-dev
  # online play: Asio and Beast; the tests make their certificates with openssl
  libboost-dev openssl
  # Vulkan on the CPU and a display for the windows under test
  mesa-vulkan-drivers vulkan-tools vulkan-validationlayers xvfb xauth
  # xdpyinfo: the start benchmark waits until the display answers
  x11-utils
  # presented pixels read back from a window that other tests' windows may cover
  libxcomposite-dev
  # PowerPC cross toolchain and user-mode emulator for the guest-code fixtures
  gcc-powerpc-linux-gnu g++-powerpc-linux-gnu binutils-powerpc-linux-gnu qemu-user
  # the stand-in game-module toolchain and the fuzz targets
  clang lld libclang-rt-14-dev
  # folder picker of the setup window
  zenity
  # xdg-open, which opens the spoiler log with the desktop's program ("Open spoiler log")
  xdg-utils
  # symbols and source lines of host code for the profiler
  libdw-dev
  # independent surface-layout oracle for the tiling tests
  libdrm-dev
  # independent BC block decoder for the texture decoder and recolouring tests
  libsquish-dev
  # independent DDS encoder for the replacement-image tests
  imagemagick
  # independent encoder of GPU programs for the shader assembler's tests (llc's R700 back end)
  llvm-14
  # the Windows build: cross compilers, zlib for them, and Wine to run its tests
  mingw-w64 wine64 libz-mingw-w64-dev
  # a FUSE view of a folder for the randomizer's output-folder tests (a second mount of the dump)
  bindfs
  # a FAT volume through FUSE, whose names fold case, for the output folder's commit tests
  dosfstools fusefat
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
echo "install-deps: all ${#packages[@]} packages present"
