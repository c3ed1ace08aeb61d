// Shared by the World code's sources only: the process-wide load-error text, the error
// log, and the error-convention line that names the value and this source.
#pragma once
#include <array>
#include <filesystem>
#include <sstream>
#include <string>

#include <yaml-cpp/yaml.h>

enum struct WorldLoadingError : uint32_t;

namespace logic_detail {

std::ostringstream& loadErrorText();
// The last logic symbol the requirement parser did not recognize (empty when none since cleared).
std::string& unrecognizedSymbol();
// That symbol for a cause: neither file that defines names defines it (either may be cut short).
std::string unrecognizedSymbolCause(const std::filesystem::path& itemDataFile, const std::filesystem::path& macrosFile);
void logError(const std::string& message);
void logWorldError(WorldLoadingError error, int line);
// Parses a YAML file into node; logs the reason and returns false when it cannot.
bool loadYaml(YAML::Node& node, const std::filesystem::path& path);
inline std::string inQuotes(const std::string& s) { return "\"" + s + "\""; }
// Text::supportedLanguages as std::string, the key type of the YAML reads and the tables.
const std::array<std::string, 3>& supportedLanguageNames();

}  // namespace logic_detail

#define LOG_WORLD_ERROR(err) ::logic_detail::logWorldError(err, __LINE__)
