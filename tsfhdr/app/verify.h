// Checks of the two folders of a run before any game file is written: the dump must be a
// complete US copy of the game, and the output folder must hold no complete copy yet (the
// repack then copies the dump first) or a US copy.
#pragma once
#include <filesystem>

#include "seedgen/game_data.h"

// The checks on the folders of the global session; the output check may set its copyDumpFirst.
bool verifyDump();
bool verifyOutput();

// The same checks on given folders.
bool verifyDump(const std::filesystem::path& dumpDir, const RandomizerGameData& game = randomizerGameData());
// copyDumpFirst is set when the output folder holds no complete copy of the game.
bool verifyOutput(const std::filesystem::path& outputDir, bool& copyDumpFirst);
