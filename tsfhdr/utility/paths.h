// The randomizer's three standard folders, all relative to the working directory that the
// runtime's launcher sets to the randomizer work folder.
#pragma once
#include <filesystem>

namespace Utility {
// "./": config.yaml, preferences.yaml and the error log lie here.
std::filesystem::path getAppPath();
// "./data/": logic, patch and asset files.
std::filesystem::path getDataPath();
// "./logs/", created with its parents when missing. File-system errors propagate as
// std::filesystem::filesystem_error.
std::filesystem::path getLogsPath();
}  // namespace Utility

// The program's empty step (platform shutdown and the like).
inline void noOp() {}
