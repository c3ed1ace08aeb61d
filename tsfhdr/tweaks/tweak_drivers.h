// The two tweak passes of a run: the game changes that do not depend on where items were
// placed (before the item writers) and those that follow the generated world (after them).
// Both only queue edits; a checked tweak that fails ends its pass with its result.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "seedgen/settings.h"
#include "tweaks/tweak_error.h"

class World;

TweakError apply_necessary_tweaks(const Settings& settings);
TweakError apply_world_tweaks(World& world);

// The island room of the start of a new game: the place the first exit of the spawn area
// leads to. None (logged) when the area is missing, has no exit or leads to no island.
std::optional<uint8_t> startingIsland(World& world);

