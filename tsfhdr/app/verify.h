// Checks of the two folders of a run before any game file is written: the dump must be a
// complete US copy of the game, and the output folder must hold no complete copy yet or a US
// copy; either way the repack then completes it from the dump.
#pragma once
#include <filesystem>

#include "seedgen/game_data.h"

// The checks on the folders of the global session; the output check sets its copyDumpFirst.
bool verifyDump();
bool verifyOutput();

// The same checks on given folders.
bool verifyDump(const std::filesystem::path& dumpDir, const RandomizerGameData& game = randomizerGameData());
// copyDumpFirst is set whenever the output folder can be used.
bool verifyOutput(const std::filesystem::path& outputDir, bool& copyDumpFirst);
