# The identity of the one supported edition of the game. These are the game's own values,
# which this project does not ship: set them when configuring, e.g.
#   cmake --preset default -DKS_GAME_TITLE_ID_USA=... -DKS_GAME_RPX_SHA1=...
set(KS_GAME_TITLE_ID_USA "" CACHE STRING "Title identifier of the USA release (16 hex digits)")
set(KS_GAME_TITLE_ID_JPN "" CACHE STRING "Title identifier of the Japanese release")
set(KS_GAME_TITLE_ID_EUR "" CACHE STRING "Title identifier of the European release")
set(KS_DISCORD_APP_ID "0000000000000000000" CACHE STRING "Client id of the Discord application the presence shows under (19 digits)")
set(KS_GAME_RPX_SHA1 "" CACHE STRING "SHA-1 of the supported code/ostra.rpx (40 lower-case hex digits)")
set(KS_GAME_MODULE_PATCH_ID "" CACHE STRING "Identifier of the main module in graphic packs' moduleMatches lists (hex, 8 digits)")

# The identity that tests and the bundled sample title use.
set(KS_SAMPLE_TITLE_ID_USA "000500004B535431")
set(KS_SAMPLE_TITLE_ID_JPN "000500004B53544A")
set(KS_SAMPLE_TITLE_ID_EUR "000500004B535450")
set(KS_SAMPLE_MODULE_PATCH_ID "5A4D5031")
