// The configuration of one run: the game dump and output folders, the seed text and the option
// record, kept in config.yaml (seed and every option that shapes the game) and preferences.yaml
// (folders, plandomizer file, cosmetic and control choices). The reader is strict: a missing
// key, an unknown value name or a bad colour ends the reading with its ConfigError.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>
#include <yaml-cpp/yaml.h>

#include "seedgen/settings.h"

enum struct ConfigError : uint32_t {
  NONE = 0,
  COULD_NOT_OPEN,
  MISSING_KEY,
  DIFFERENT_FILE_VERSION,
  DIFFERENT_RANDO_VERSION,
  BAD_PERMALINK,
  INVALID_VALUE,
  MODEL_ERROR,
};
// "UNKNOWN" for values above MODEL_ERROR.
std::string configErrorName(ConfigError error);

struct Config {
  std::filesystem::path gameBaseDir;
  std::filesystem::path outputDir;
  std::string seed;
  Settings settings;
  bool loaded = false;

  // Reads both files. NONE or DIFFERENT_RANDO_VERSION mean every key was read; any other value
  // stops at the first failure, with its reason in the error log. ignoreErrors is always false.
  ConfigError loadFromFile(const std::filesystem::path& configPath, const std::filesystem::path& preferencesPath,
                           bool ignoreErrors = false);
  // The 90 keys of config.yaml, in file order.
  YAML::Node toYaml() const;
  // The 13 keys of preferences.yaml, in file order.
  YAML::Node preferencesToYaml() const;
  // 0 when written, 1 (COULD_NOT_OPEN) when the file could not be written.
  int writeToFile(const std::filesystem::path& path) const;
  int writePreferencesToFile(const std::filesystem::path& path) const;

  // The permalink text; with internal set, followed by the plandomizer file's text when the
  // plandomizer is on. Empty on failure, with the reason in the error log.
  std::string encodePermalink(bool internal = false) const;

  bool operator==(const Config&) const = default;
};

// Writes default files where config.yaml or preferences.yaml is missing: NONE, COULD_NOT_OPEN
// or MODEL_ERROR.
ConfigError createDefaultFiles(const std::filesystem::path& configPath, const std::filesystem::path& preferencesPath);

// Base64 (standard alphabet, "=" padding) of the bytes.
std::string base64Encode(const std::vector<uint8_t>& bytes);
std::string base64Encode(const std::string& bytes);
