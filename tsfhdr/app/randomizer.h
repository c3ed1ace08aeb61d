// The randomizer program's spine: start-up in the working folder (logs folder, default files,
// strict reading of the configuration) and the run that carries one seed from the configuration
// to the checked game folders. A failure is told by the exit status, the console line
// "An error has occured! See the error log for details." with its first cause, and the error log.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "seedgen/config.h"

class World;

// The program's exit statuses.
inline constexpr int kExitSuccess = 0;
// The configuration, the game-data file, a folder or the dump cannot be used.
inline constexpr int kExitInputError = 1;
// The seed could not be generated, its logs written or the copy patched; the output folder
// keeps what it held before the run.
inline constexpr int kExitRunError = 2;

class Randomizer {
 public:
  Randomizer(const Config& config, uint32_t worldCount) : config(config), worldCount(worldCount) {}
  // kExitSuccess, kExitInputError or kExitRunError (the failure already in the error log).
  // Called once per process.
  int randomize();
  // The run's steps from the item writers to the restores: they only queue edits on the
  // session. 0 on success, 1 after a failure (already in the error log).
  int queueGameChanges(std::vector<World>& worlds);

  Config config;
  uint32_t worldCount;
};

// The run's exit status: kExitSuccess, kExitInputError or kExitRunError.
int loadConfigAndRun();
// The run's token: the launcher's, else one the run drew (empty before randomizerMain).
const std::string& runToken();

// The program: takes the lock of its working folder (a second run there is refused before it
// reads or writes anything there), runs loadConfigAndRun, reports a failure and its cause on
// the console, writes the error log and returns the exit status. `args` are the program's
// arguments: "--run-token <token>" names the run (letters and digits, as the launcher gives
// it) in the error log and in the copy's record; without one the run draws its own.
int randomizerMain(const std::vector<std::string>& args = {});

// The file of the working folder whose lock a run holds while it works there.
inline constexpr const char* kWorkLockName = ".sfhd_work_lock";
