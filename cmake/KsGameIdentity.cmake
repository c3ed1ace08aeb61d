# The identity of the one supported edition of the game. These are the game's own values,
# which this project does not ship: set them when configuring, e.g.
#   cmake --preset default -DKS_GAME_TITLE_ID_USA=... -DKS_GAME_RPX_SHA1=...
set(KS_GAME_TITLE_ID_USA "" CACHE STRING "Title identifier of the USA release (16 hex digits)")
set(KS_GAME_TITLE_ID_JPN "" CACHE STRING "Title identifier of the Japanese release")
set(KS_GAME_TITLE_ID_EUR "" CACHE STRING "Title identifier of the European release")
set(KS_DISCORD_APP_ID "0000000000000000000" CACHE STRING "Client id of the Discord application the presence shows under (19 digits)")
set(KS_GAME_RPX_SHA1 "" CACHE STRING "SHA-1 of the supported code/ostra.rpx (40 hex digits)")
set(KS_GAME_MODULE_PATCH_ID "" CACHE STRING "Identifier of the main module in graphic packs' moduleMatches lists (hex, 8 digits)")

# The identity that tests and the bundled sample title use.
set(KS_SAMPLE_TITLE_ID_USA "000500004B535431")
set(KS_SAMPLE_TITLE_ID_JPN "000500004B53544A")
set(KS_SAMPLE_TITLE_ID_EUR "000500004B535450")
set(KS_SAMPLE_MODULE_PATCH_ID "5A4D5031")

# The values' form is checked now, so a mistyped one fails the configure rather than make a
# program that refuses every dump. Either case is taken and written the way the program
# compares exactly: title identifiers in capitals, as meta.xml holds them, the digest in small
# letters, as the program computes it. The normalised values shadow the cache's.
set(KS_GAME_IDENTITY_HELP "Configure again with -DKS_GAME_TITLE_ID_USA=<16 hex digits> -DKS_GAME_RPX_SHA1=<40 hex digits> (and KS_GAME_TITLE_ID_JPN, KS_GAME_TITLE_ID_EUR, KS_GAME_MODULE_PATCH_ID), the game's own values, which this project does not ship.")
function(ks_check_identity_value var digits)
  set(value "${${var}}")
  if(value STREQUAL "")
    return()
  endif()
  string(REPEAT "[0-9A-Fa-f]" ${digits} form)
  if(NOT value MATCHES "^${form}$")
    string(LENGTH "${value}" length)
    message(FATAL_ERROR "${var} is \"${value}\" (${length} characters): it must be ${digits} hexadecimal digits. "
      "${KS_GAME_IDENTITY_HELP}")
  endif()
endfunction()
foreach(var KS_GAME_TITLE_ID_USA KS_GAME_TITLE_ID_JPN KS_GAME_TITLE_ID_EUR)
  ks_check_identity_value(${var} 16)
  string(TOUPPER "${${var}}" ${var})
endforeach()
ks_check_identity_value(KS_GAME_RPX_SHA1 40)
string(TOLOWER "${KS_GAME_RPX_SHA1}" KS_GAME_RPX_SHA1)
if(NOT KS_GAME_MODULE_PATCH_ID MATCHES "^((0[xX])?[0-9A-Fa-f]?[0-9A-Fa-f]?[0-9A-Fa-f]?[0-9A-Fa-f]?[0-9A-Fa-f]?[0-9A-Fa-f]?[0-9A-Fa-f]?[0-9A-Fa-f])?$")
  message(FATAL_ERROR "KS_GAME_MODULE_PATCH_ID is \"${KS_GAME_MODULE_PATCH_ID}\": it must be up to 8 hexadecimal digits. "
    "${KS_GAME_IDENTITY_HELP}")
endif()
# An identity is the title identifier and the digest together: with one of them a program
# refuses every dump as surely as with none.
if(KS_GAME_TITLE_ID_USA STREQUAL "" OR KS_GAME_RPX_SHA1 STREQUAL "")
  if(NOT "${KS_GAME_TITLE_ID_USA}${KS_GAME_TITLE_ID_JPN}${KS_GAME_TITLE_ID_EUR}${KS_GAME_RPX_SHA1}${KS_GAME_MODULE_PATCH_ID}" STREQUAL "")
    message(FATAL_ERROR "The game's identity is given in part: KS_GAME_TITLE_ID_USA and KS_GAME_RPX_SHA1 are both needed. "
      "${KS_GAME_IDENTITY_HELP}")
  endif()
  # The Windows build's product is the package, which is nothing without the identity: it is
  # refused now, not after both programs are built.
  if(WIN32)
    message(FATAL_ERROR "No Windows package: Kestrel is configured without the game's identity, so it would refuse "
      "every dump. ${KS_GAME_IDENTITY_HELP}")
  endif()
  # One line, unwrapped: the build goes on, and its kestrel refuses every dump.
  message(NOTICE "No game identity: this kestrel refuses every dump (the sample title has its own). Configure with "
    "-DKS_GAME_TITLE_ID_USA=<16 hex digits> -DKS_GAME_RPX_SHA1=<40 hex digits>, as the README's section "
    "\"The supported edition\" says.")
endif()

# ks_game_identity_source(<file> USA <id> JPN <id> EUR <id> SHA1 <digest> [MODULE_PATCH <hex>]):
# the source of one identity.
set(KS_GAME_IDENTITY_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/../runtime/host/game_identity.cpp.in)
function(ks_game_identity_source file)
  cmake_parse_arguments(A "" "USA;JPN;EUR;SHA1;MODULE_PATCH" "" ${ARGN})
  set(KS_ID_USA "${A_USA}")
  set(KS_ID_JPN "${A_JPN}")
  set(KS_ID_EUR "${A_EUR}")
  set(KS_ID_SHA1 "${A_SHA1}")
  string(REGEX REPLACE "^0[xX]" "" KS_ID_MODULE_PATCH "${A_MODULE_PATCH}")
  if(NOT KS_ID_MODULE_PATCH)
    set(KS_ID_MODULE_PATCH 0)
  endif()
  configure_file(${KS_GAME_IDENTITY_TEMPLATE} ${file} @ONLY)
endfunction()
