#!/usr/bin/env bash
# The shipped kestrel.exe (the package's, stripped, its symbols in kestrel.pdb) plays the
# sample title under Wine with a mod whose plug-in faults as it starts. The crash report names
# the plug-in for the faulting instruction and kestrel.exe's own functions below it, from the
# PDB, and comes with its names at once rather than after the naming thread's wait. The mods
# folder's path is longer than 300 characters; the program runs from its package folder and
# from a copy in a folder named in Japanese.
#   windows_crash_report_test.sh <wine_run.sh command...> -- <package folder> <sample module> <sample folder> <plug-in>
set -euo pipefail
wine=()
while [ "$1" != "--" ]; do wine+=("$1"); shift; done
shift
package=$1 module=$2 sample=$3 plugin=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "windows-crash-report: $*" >&2; [ -f "$work/err" ] && cat "$work/err" >&2; exit 1; }
# The mods folder lies past Windows' 260 characters, where the scan still finds the mod.
mods=$work
while [ ${#mods} -lt 300 ]; do mods=$mods/$(printf 'm%.0s' {1..40}); done
mods=$mods/mods
mkdir -p "$mods/faulter"
cp "$plugin" "$mods/faulter/plugin.dll"
printf 'name = Faulter\n' >"$mods/faulter/mod.ini"
printf 'mod[faulter] = true\n' >"$work/settings.ini"
# The package as built, and a copy in a folder named outside the ANSI code page, where Wine's
# DbgHelp reads the PDB only through the folder's short name.
copy="$work/ゲーム フォルダ"
mkdir -p "$copy"
cp -l "$package/kestrel.exe" "$package/kestrel.pdb" "$copy/" 2>/dev/null || cp "$package/kestrel.exe" "$package/kestrel.pdb" "$copy/"
for where in "$package" "$copy"; do
  status=0
  (cd "$work" && KS_NO_MSGBOX=1 KS_MODS_DIR="Z:$mods" KS_SETTINGS_FILE="Z:$work/settings.ini" \
     KS_GAME_MODULE="Z:$module" VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json \
     "${wine[@]}" "$where/kestrel.exe" --game "Z:$sample/dump" >/dev/null 2>"$work/err") || status=$?
  [ "$status" = 1 ] || fail "$where/kestrel.exe ended with $status, not 1 after the plug-in's fault"
  grep -q 'mods: faulter: loading ' "$work/err" || fail "the plug-in was never loaded"
  grep -q 'E host exception C0000005 at ' "$work/err" || fail "no crash report"
  names=$(sed -n '/^host stack names:/,/^[^ ]/p' "$work/err")
  [ -n "$names" ] || fail "the report of $where/kestrel.exe names no frame"
  grep -Eq '^  rip plugin\.dll\+[0-9A-F]+ ' <<<"$names" || fail "the faulting instruction is not named by the plug-in"
  grep -Eq '^      exe\+[0-9A-F]+ ks::mods::start_plugin\(' <<<"$names" || fail "$where/kestrel.exe's start_plugin is not named"
  grep -Eq '^      exe\+[0-9A-F]+ ks::debug::crash_handler\(' <<<"$names" || fail "$where/kestrel.exe's crash handler is not named"
  echo "$where:"
  echo "$names"
done
echo "windows-crash-report: the shipped kestrel.exe's report names the plug-in and its own functions"
