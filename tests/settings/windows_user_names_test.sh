#!/usr/bin/env bash
# Kestrel under Wine with the names users have: one row of the table per call, each a name
# beyond ASCII (Jörg, 山田) in the place the row is about.
#   user-folder  the user is named so (a Wine prefix of its own): the shipped kestrel.exe plays
#                the sample (status 7) keeping settings, saves and shader cache there, and a
#                later start loads the sample's shaders from that cache
#   game         the dump is named by --game inside a folder of that name: status 7
#   copy         the randomized copy is named by KS_RANDO_GAME inside such a folder: status 7
#   generation   the user is named so and the dump lies in the user's Documents: the launcher's
#                generation runs the real randomizer and the seed is made
#   windows_user_names_test.sh <wine_run.sh command...> -- <row> <name> <package folder>
#     <sample module> <sample folder> <demo data tool> <generation driver>
set -euo pipefail
wine=()
while [ "$1" != "--" ]; do wine+=("$1"); shift; done
shift
row=$1 name=$2 package=$3 module=$4 sample=$5 demo_data=$6 driver=$7
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
user_prefix=""
cleanup() {
  [ -z "$user_prefix" ] || bash "$repo/scripts/wine-server.sh" stop "$work/user" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "windows-user-names ($row, $name): $*" >&2; [ -f "$work/err" ] && cat "$work/err" >&2; exit 1; }
icd=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
# Wine turns file names into the locale's bytes: outside a UTF-8 locale a name beyond ASCII
# cannot be made.
[ "$(locale charmap 2>/dev/null)" = UTF-8 ] || export LC_ALL=C.UTF-8

# A prefix of its own whose user has the row's name: Wine names the user folder after $USER,
# in every program it runs. The command that runs a program in it is wine_run.sh's, with that
# prefix.
start_user_prefix() {
  mkdir -p "$work/user"
  export USER=$name
  bash "$repo/scripts/wine-server.sh" start "$work/user" >/dev/null
  user_prefix=$work/user/wine-prefix
  home=$user_prefix/drive_c/users/$name
  [ -d "$home/AppData/Roaming" ] || fail "Wine made no user folder $home"
  wine=("${wine[0]}" "${wine[1]}" "${wine[2]}" "$user_prefix")
}

# kestrel.exe on the sample; sets status, its standard error in $work/err.
play() {
  status=0
  (cd "$work" && env KS_NO_MSGBOX=1 VK_ICD_FILENAMES=$icd KS_GAME_MODULE="Z:$module" "$@" \
     "${wine[@]}" "$package/kestrel.exe" --game "$game" >/dev/null 2>"$work/err") || status=$?
}
played() {
  [ "$status" = 7 ] || fail "kestrel.exe ended with $status, not 7"
  grep -q '\] \[guest\] sample title: 60 swaps, 60 flips' "$work/err" || fail "the sample never reached its end"
  if grep -Eq '\[(fatal|error)\]|Failed to create cache file|Unable to open or create' "$work/err"; then
    fail "the run logged a failure"
  fi
}
shaders_loaded() { sed -n 's/.*Shader cache loaded with \([0-9]*\) shaders.*/\1/p' "$work/err" | head -n 1; }

game="Z:$sample/dump"
case $row in
  user-folder)
    start_user_prefix
    play KS_RANDO_GAME="Z:$sample/copy"
    played
    grep -qF "settings: C:\\users\\$name\\AppData\\Roaming\\SFHDRecomp\\settings.ini" "$work/err" ||
      fail "the settings are not in $name's folder"
    ls "$home/AppData/Roaming/SFHDRecomp/shaderCache/transferable/"*_shaders.bin >/dev/null 2>&1 ||
      fail "no shader cache in $name's folder"
    # The guest's exit ends the process at once, so the cache's writer may not have stored every
    # shader of a run yet; each start adds what it had. The sample has four.
    loaded=0
    for _ in 1 2 3 4; do
      play KS_RANDO_GAME="Z:$sample/copy"
      played
      count=$(shaders_loaded)
      [ -n "$count" ] || fail "no shader cache was loaded"
      [ "$count" -ge "$loaded" ] || fail "a later start loaded fewer shaders ($count after $loaded)"
      loaded=$count
      [ "$loaded" -lt 4 ] || break
    done
    [ "$loaded" = 4 ] || fail "later starts loaded $loaded of the sample's 4 shaders from the cache"
    echo "windows-user-names: a later start loaded the sample's $loaded shaders from $name's cache"
    ;;
  game | copy)
    folder="$work/$name"
    mkdir -p "$folder"
    cp -r "$sample/dump" "$sample/copy" "$folder/"
    copy="Z:$sample/copy"
    if [ "$row" = game ]; then game="Z:$folder/dump"; else copy="Z:$folder/copy"; fi
    play KS_RANDO_GAME="$copy" KS_SETTINGS_FILE="Z:$work/settings.ini" KS_SAVE_DIR="Z:$work/save" \
      KS_CACHE_DIR="Z:$work/cache"
    played
    if [ "$row" = copy ]; then
      grep -qF "loaded Z:$folder/copy\\code\\ostra.rpx over the original" "$work/err" || fail "the copy in $folder was not played"
    fi
    ;;
  generation)
    start_user_prefix
    "$demo_data" "$work/demo" >/dev/null 2>"$work/err" || fail "the demo data could not be made"
    dump="$home/Documents/dump"
    mkdir -p "$home/Documents"
    cp -r "$work/demo/dump" "$dump"
    mkdir -p "$work/install/randomizer" "$home/AppData/Roaming/SFHDRecomp"
    cp "$driver" "$work/install/"
    cp "$package/randomizer/sfhd_rando.exe" "$work/install/randomizer/"
    cp -r "$work/demo/data" "$work/install/randomizer/data"
    printf 'paths.game = C:\\users\\%s\\Documents\\dump\n' "$name" >"$home/AppData/Roaming/SFHDRecomp/settings.ini"
    status=0
    (cd "$work" && KS_NO_MSGBOX=1 "${wine[@]}" "$work/install/$(basename "$driver")" >/dev/null 2>"$work/err") ||
      status=$?
    randomizer=$home/AppData/Roaming/SFHDRecomp/randomizer
    [ "$status" = 0 ] || { cat "$randomizer/generator.log" "$randomizer/Error Log.txt" >&2 2>/dev/null || true; fail "the generation ended with $status"; }
    grep -qF "generation: Seed ready. Restart Kestrel to play it." "$work/err" || fail "no seed was made"
    grep -qF "gameBaseDir: \"C:/users/$name/Documents/dump\"" "$randomizer/preferences.yaml" ||
      fail "preferences.yaml names another dump: $(grep gameBaseDir "$randomizer/preferences.yaml")"
    [ -f "$randomizer/game/.sfhd_copy_record" ] || fail "the copy has no record of a finished run"
    [ ! -e "$randomizer/game/.sfhd_commit" ] || fail "the copy was left half written"
    cmp -s "$randomizer/game/code/ostra.rpx" "$dump/code/ostra.rpx" && fail "the copy's code is the dump's"
    ;;
  *) fail "no such row" ;;
esac
echo "windows-user-names: $row with $name holds"
