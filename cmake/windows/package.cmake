# The Windows package (cmake -P): both programs with their symbols in their places, the
# toolchain's empty folder and the text saying what the user supplies. Without the game's
# identity kestrel.exe would refuse every dump, so no package is made then.
#   -DPACKAGE=<folder> -DKESTREL=<kestrel.exe> -DRANDO=<sfhd_rando.exe> -DREADME=<text>
#   -DTITLE_ID_USA=<id> -DRPX_SHA1=<digest>
if(TITLE_ID_USA STREQUAL "" OR RPX_SHA1 STREQUAL "")
  message(FATAL_ERROR "No package: Kestrel was configured without the game's identity, so it would refuse "
    "every dump. Configure again with -DKS_GAME_TITLE_ID_USA=<16 hex digits> -DKS_GAME_RPX_SHA1=<40 hex digits> "
    "(and KS_GAME_TITLE_ID_JPN, KS_GAME_TITLE_ID_EUR, KS_GAME_MODULE_PATCH_ID), the game's own values, "
    "which this project does not ship.")
endif()
file(MAKE_DIRECTORY ${PACKAGE}/randomizer ${PACKAGE}/toolchain)
# Hard links where the file system allows them, copies elsewhere.
function(place from to)
  file(REMOVE ${to})
  file(CREATE_LINK ${from} ${to} RESULT failed COPY_ON_ERROR)
  if(failed)
    message(FATAL_ERROR "Cannot place ${from} as ${to}: ${failed}")
  endif()
endfunction()
foreach(pair "${KESTREL};${PACKAGE}/kestrel.exe" "${RANDO};${PACKAGE}/randomizer/sfhd_rando.exe")
  list(GET pair 0 exe)
  list(GET pair 1 to)
  get_filename_component(dir ${exe} DIRECTORY)
  get_filename_component(name ${exe} NAME_WE)
  get_filename_component(to_dir ${to} DIRECTORY)
  place(${exe} ${to})
  place(${dir}/${name}.pdb ${to_dir}/${name}.pdb)
endforeach()
# Windows' own line ends, for Notepad of any version.
file(READ ${README} text)
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${PACKAGE}/README.txt "${text}")
