#!/usr/bin/env bash
# The Windows build's package as a user copies it: kestrel.exe, randomizer\sfhd_rando.exe and
# the toolchain's folder; no DLL among them, each program importing only DLLs of the system
# (the ones Wine ships, or API sets), declaring itself long-path aware and per-monitor DPI
# aware in its manifest, and stripped of its DWARF with its PDB beside it; the text that says
# what the user supplies. The package step refuses a build without the game's identity.
#   windows_package_test.sh <package folder> <mingw objdump> <cmake> <package script>
set -euo pipefail
package=$1 objdump=$2 cmake=$3 script=$4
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
  grep -q 'dpiAwareness[^>]*>PerMonitorV2' "$package/$f" || fail "$f's manifest does not declare it per-monitor DPI aware"
  # Stripped: no DWARF section; symbols in the PDB its debug directory names, which DbgHelp
  # opens only when the program is not marked as stripped of debug information.
  headers=$("$objdump" -h "$package/$f")
  if grep -q ' \.debug_' <<<"$headers"; then fail "$f still holds DWARF sections"; fi
  pdb="${f%.exe}.pdb"
  [ -s "$package/$pdb" ] || fail "$pdb is missing beside $f"
  private=$("$objdump" -p "$package/$f")
  grep -q "format RSDS .* pdb .*$(basename "$pdb")" <<<"$private" || fail "$f's debug directory names no $(basename "$pdb")"
  if grep -q 'debugging information removed' <<<"$private"; then fail "$f is marked as stripped of debug information"; fi
  echo "$f: $(stat -c %s "$package/$f") bytes, $(basename "$pdb") $(stat -c %s "$package/$pdb") bytes"
done
readme=$package/README.txt
[ -f "$readme" ] || fail "README.txt is missing from $package"
for line in 'KS_GAME_TITLE_ID_USA' 'KS_GAME_RPX_SHA1' 'toolchain\python\python.exe' 'toolchain\llvm\lld-link.exe' \
  'randomizer\data\' '%APPDATA%\SFHDRecomp\settings.ini' 'kestrel.log' 'sfhd_rando.exe takes no arguments' \
  'config.yaml and preferences.yaml' 'logs\' 'Windows 10 or later' 'Vulkan' 'kestrel.exe --game' 'console program' \
  'longer than 260 characters' 'LongPathsEnabled' "python.org's" "LLVM's Windows release" 'short 8.3 name' \
  'toolchain\recomp\tools\recomp\recomp.py' 'KS_GAME_MODULE' 'Game data you supply' 'game_data.yaml' \
  "gameBaseDir: 'D:\Games\dump'"; do
  grep -qF -- "$line" "$readme" || fail "README.txt does not say $line"
done
# Without the identity the package step fails with the reason and makes nothing.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
"$cmake" -DPACKAGE="$work/package" -DKESTREL="$package/kestrel.exe" -DRANDO="$package/randomizer/sfhd_rando.exe" \
  -DREADME="$readme" -DTITLE_ID_USA= -DRPX_SHA1=0123 -P "$script" >"$work/out" 2>&1 || status=$?
[ "$status" != 0 ] || fail "the package step made a package without the game's title identifier"
grep -q 'configured without the game.s identity' "$work/out" || fail "the package step's refusal does not say why: $(cat "$work/out")"
[ ! -e "$work/package" ] || fail "the refused package step left $work/package"
echo "windows-package: both programs in place, needing only the system's DLLs"
