#!/usr/bin/env bash
# The Windows build's package as a user copies it: kestrel.exe, randomizer\sfhd_rando.exe and
# the toolchain's folder; no DLL among them, each program importing only DLLs of the system
# (the ones Wine ships, or API sets) and declaring itself long-path aware in its manifest.
#   windows_package_test.sh <package folder> <mingw objdump>
set -euo pipefail
package=$1 objdump=$2
system=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
fail() { echo "windows-package: $*" >&2; exit 1; }
[ -d "$system" ] || fail "Wine's system DLLs are not in $system"
for f in kestrel.exe randomizer/sfhd_rando.exe; do [ -f "$package/$f" ] || fail "$f is missing from $package"; done
[ -d "$package/toolchain" ] || fail "the toolchain's folder is missing from $package"
dlls=$(find "$package" -iname '*.dll')
[ -z "$dlls" ] || fail "DLLs in the package: $dlls"
for f in kestrel.exe randomizer/sfhd_rando.exe; do
  imports=$("$objdump" -p "$package/$f" | awk '/DLL Name:/ { print tolower($3) }')
  [ -n "$imports" ] || fail "$f imports no DLL at all (objdump read nothing)"
  for dll in $imports; do
    # api-ms-win-* names are API sets, which the system's loader maps to its own DLLs.
    case $dll in api-ms-win-*) continue ;; esac
    [ -f "$system/$dll" ] || fail "$f imports $dll, which is no system DLL"
  done
  echo "$f imports $(echo $imports)"
  grep -q 'longPathAware>true<' "$package/$f" || fail "$f's manifest does not declare it long-path aware"
done
echo "windows-package: both programs in place, needing only the system's DLLs"
