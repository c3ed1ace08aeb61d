// The randomizer program's spine: start-up in the working folder (logs folder, default files,
// strict reading of the configuration) and the run that carries one seed from the configuration
// to the checked game folders. The exit code is 0 in every case; a failure is told by the
// console line "An error has occured! See the error log for details." and the error log.
#pragma once
#include <cstdint>
#include <vector>

#include "seedgen/config.h"

class World;

class Randomizer {
 public:
  Randomizer(const Config& config, uint32_t worldCount) : config(config), worldCount(worldCount) {}
  // 0 on success, 1 after a failure (already in the error log). Called once per process.
  int randomize();
  // The run's steps from the item writers to the restores: they only queue edits on the
  // session. 0 on success, 1 after a failure (already in the error log).
  int queueGameChanges(std::vector<World>& worlds);

  Config config;
  uint32_t worldCount;
};

// 0 when the run succeeded, 1 after any failure.
int loadConfigAndRun();

// The program: runs loadConfigAndRun, reports a failure on the console; always returns 0.
int randomizerMain();
