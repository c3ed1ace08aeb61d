/*
 * Builds paths that follow the current working directory; asking for the logs folder also creates
 * it when it is missing.
 */
#include "utility/paths.h"

namespace fs = std::filesystem;

namespace Utility {
fs::path getAppPath() { return fs::path("./"); }

fs::path getDataPath() { return fs::path("./data/"); }

fs::path getLogsPath() {
  const fs::path path = fs::path("./") / "logs/";
  if (fs::is_directory(fs::status(path))) return path;
  fs::create_directories(path);
  return path;
}
}  // namespace Utility
