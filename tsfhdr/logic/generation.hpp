// The generation driver: every player's settings turned into a finished world (logic,
// random options, plandomizer, entrances, items, playthrough, hints), with one shared
// budget of 20 build attempts and up to 10 fill tries per attempt.
#pragma once
#include <functional>
#include <vector>

#include "logic/world.hpp"

// 0 when every world was generated and the hints were placed, 1 otherwise (the reason is
// in the error log).
int buildWorlds(std::vector<World>& worlds, std::vector<Settings>& settingsList);

// The hint placement runs after the playthrough; until the hint code installs itself
// the step places nothing and succeeds.
using HintPlacer = std::function<int(std::vector<World>& worlds)>;
void setHintPlacer(HintPlacer placer);
