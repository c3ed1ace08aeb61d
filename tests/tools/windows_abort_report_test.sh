#!/usr/bin/env bash
# The shipped kestrel.exe under Wine, ended by an abort inside a library's DllMain, where the
# loader's lock is held: as the game module, whose load comes before the crash report is set up,
# and as a mod's plug-in, after it. Each run ends with abort's status and a report that says what
# ended it and names the library's function and kestrel.exe's own below it, from the PDB.
#   windows_abort_report_test.sh <wine_run.sh command...> -- <package folder> <sample module> <sample folder> <library>
set -euo pipefail
wine=()
while [ "$1" != "--" ]; do wine+=("$1"); shift; done
shift
package=$1 module=$2 sample=$3 library=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "windows-abort-report: $*" >&2; [ -f "$work/err" ] && cat "$work/err" >&2; exit 1; }
mkdir -p "$work/mods/aborter" "$work/module"
cp "$library" "$work/mods/aborter/plugin.dll"
cp "$library" "$work/module/kestrel_game.dll"
printf 'name = Aborter\n' >"$work/mods/aborter/mod.ini"
printf 'mod[aborter] = true\n' >"$work/settings.ini"
printf '' >"$work/no-mods.ini"
# case: the game module it loads, the settings file, the line that opens the report, and the
# form of a named frame of the library and of kestrel.exe.
cases=(
  "module|Z:$work/module/kestrel_game.dll|Z:$work/no-mods.ini|abort: abort() was called (thread|^  kestrel_game\.dll\+[0-9A-F]+ aborting_plugin_abort|^  kestrel\.exe\+[0-9A-F]+ ks::game_module::load\("
  "plug-in|Z:$module|Z:$work/settings.ini|E host abort: abort() was called|^      plugin\.dll\+[0-9A-F]+ aborting_plugin_abort|^      exe\+[0-9A-F]+ ks::mods::start_plugin\("
)
for c in "${cases[@]}"; do
  IFS='|' read -r name game_module settings opening library_frame own_frame <<<"$c"
  status=0
  (cd "$work" && KS_NO_MSGBOX=1 KS_MODS_DIR="Z:$work/mods" KS_SETTINGS_FILE="$settings" KS_GAME_MODULE="$game_module" \
     VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json \
     "${wine[@]}" "$package/kestrel.exe" --game "Z:$sample/dump" >/dev/null 2>"$work/err") || status=$?
  [ "$status" = 3 ] || fail "$name: kestrel.exe ended with $status, not abort's 3"
  grep -qF "$opening" "$work/err" || fail "$name: no report says what ended the run"
  grep -Eq "$library_frame" "$work/err" || fail "$name: the library's function is not named"
  grep -Eq "$own_frame" "$work/err" || fail "$name: kestrel.exe's own function is not named"
  if grep -q "names were not found" "$work/err"; then fail "$name: the names came after the naming thread's wait"; fi
  echo "$name:"
  cat "$work/err"
done
echo "windows-abort-report: an abort inside a library's load is reported with the functions' names"
