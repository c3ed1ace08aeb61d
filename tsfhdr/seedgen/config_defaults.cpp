// Creating config.yaml and preferences.yaml with default contents where they are missing.
#include <fstream>

#include "seedgen/config.h"
#include "seedgen/neighbours.h"
#include "utility/console.h"
#include "utility/error_log.h"

namespace fs = std::filesystem;

namespace {
bool opensForReading(const fs::path& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return false;
  std::ifstream file(path);
  return file.is_open();
}
}  // namespace

ConfigError createDefaultFiles(const fs::path& configPath, const fs::path& preferencesPath) {
  Config defaults;
  const bool haveConfig = opensForReading(configPath);
  const bool havePreferences = opensForReading(preferencesPath);

  if (!haveConfig) {
    consolePrint("Creating default config");
    defaults.seed = newSeedName();
    if (const int error = defaults.writeToFile(configPath); error != 0) {
      LOG_ENCOUNTERED(error);
      return ConfigError::COULD_NOT_OPEN;
    }
  }
  if (havePreferences) return ConfigError::NONE;

  consolePrint("Creating default preferences");
  CustomModel& model = defaults.settings.custom_model;
  if (const ModelError e = model.loadMetadata(); e != ModelError::NONE) {
    ErrorLog::getInstance().log("Failed to load default colors, error " + modelErrorName(e));
    LOG_ERR_AND_RETURN(ConfigError::MODEL_ERROR);
  }
  // A successful load always holds the "Default" preset first.
  model.applyPreset(0);
  if (const int error = defaults.writePreferencesToFile(preferencesPath); error != 0) {
    LOG_ENCOUNTERED(error);
    return ConfigError::COULD_NOT_OPEN;
  }
  return ConfigError::NONE;
}
