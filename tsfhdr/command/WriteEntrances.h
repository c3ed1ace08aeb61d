// Writes the shuffled entrances into the game: the exits of room files (SCLS entries), the
// savewarps of stage files, the trigger shared by the two paired stages and the warp-exit
// events; and restores every file such edits can touch from the dump.
#pragma once
#include <vector>

class World;

bool writeEntrances(std::vector<World>& worlds);
// False (logged) when an archive could not be restored.
bool restoreEntrances(std::vector<World>& worlds);
