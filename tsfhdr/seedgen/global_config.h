// The run's configuration and seed hash for the whole process, so modules far from the run
// sequence (logs, tweaks, the error log's header) can read them. The run sets them once on
// the main thread; later readers only read.
#pragma once
#include <ostream>
#include <string>

#include "seedgen/config.h"

Config& getGlobalConfig();
std::string& getSeedHash();

// The error log's header lines for the program-wide configuration: the seed and the selected
// options, or nothing while no configuration has been loaded.
void writeConfigSummary(std::ostream& out);
