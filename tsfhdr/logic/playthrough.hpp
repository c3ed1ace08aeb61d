// The playthrough: the sphere-by-sphere route that beats every world, pruned to the
// locations, required boss defeats and shuffled entrances it needs. Kept in the first world.
#pragma once
#include <vector>

#include "logic/world.hpp"

void generatePlaythrough(std::vector<World>& worlds);
