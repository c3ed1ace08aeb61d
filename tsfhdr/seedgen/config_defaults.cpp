// Creating config.yaml and preferences.yaml with default contents where they are missing.
#include <fstream>

#include "platform/utf8_path.h"
#include "seedgen/config.h"
#include "seedgen/neighbours.h"
#include "seedgen/seed_name.h"
#include "utility/console.h"
#include "utility/error_log.h"
#include "utility/string.h"

namespace fs = std::filesystem;

namespace {
// Defaults are written only where no file exists: a file that is there but cannot be read
// is the user's and stays untouched, and the error names it.
enum class Presence { missing, readable, unreadable };

Presence presence(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (status.type() == fs::file_type::not_found) return Presence::missing;
  if (ec) return Presence::unreadable;
  if (!fs::is_regular_file(path, ec)) return Presence::unreadable;  // a folder, a pipe, a broken link
  std::ifstream file(path);
  return file.is_open() ? Presence::readable : Presence::unreadable;
}

bool refuseUnreadable(const fs::path& path, Presence p) {
  if (p != Presence::unreadable) return false;
  ErrorLog::getInstance().log("Could not read " + ks::platform::path_utf8(path) +
                              "; it is left as it is. Make it a readable file or remove it to get the defaults.");
  return true;
}
}  // namespace

ConfigError createDefaultFiles(const fs::path& configPath, const fs::path& preferencesPath) {
  Config defaults;
  const Presence config = presence(configPath);
  const Presence preferences = presence(preferencesPath);
  if (refuseUnreadable(configPath, config) || refuseUnreadable(preferencesPath, preferences))
    LOG_ERR_AND_RETURN(ConfigError::COULD_NOT_OPEN);
  const bool haveConfig = config == Presence::readable;
  const bool havePreferences = preferences == Presence::readable;

  if (!haveConfig) {
    consolePrint("Creating default config");
    defaults.seed = makeSeedName();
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
