#include "tweaks/custom_symbols.h"

#include "command/FolderRelation.h"
#include "utility/error_log.h"
#include "utility/file.h"
#include "utility/string.h"
#include "utility/yaml.h"

namespace {
SymbolMap& symbols() {
  static SymbolMap map;
  return map;
}
// The file the map was read from, for the line that names a symbol it lacks.
std::filesystem::path& symbolFile() {
  static std::filesystem::path file = "asm/custom_symbols.yaml";
  return file;
}
}  // namespace

std::string missingSymbolLine(const std::string& name) {
  return "The custom symbols file " + quotedPath(symbolFile()) + " has no symbol " + Utility::Str::quoted(name);
}

bool readSymbolDocument(const YAML::Node& document, SymbolMap& out) {
  if (document.IsNull()) return true;
  if (!document.IsMap()) return false;
  SymbolMap read;
  for (const auto& pair : document) {
    uint32_t address = 0;
    if (!pair.first.IsScalar() || !YAML::convert<uint32_t>::decode(pair.second, address)) return false;
    read[pair.first.Scalar()] = address;
  }
  for (auto& [name, address] : read) out[name] = address;
  return true;
}

TweakError loadCustomSymbols(const std::filesystem::path& file) {
  symbols().clear();
  symbolFile() = file;
  YAML::Node document;
  SymbolMap read;
  if (!LoadYAML(document, file, true) || !readSymbolDocument(document, read)) {
    // The run fails without the symbols every code edit needs: the cause names the file and why.
    std::string text;
    const int error = Utility::readWholeFile(file, text);
    ErrorLog::getInstance().logCause(error != 0 ? "Could not read the custom symbols file " + quotedPath(file) + ": " +
                                                      Utility::readErrorText(error)
                                                : "The custom symbols file " + quotedPath(file) +
                                                      " is no map of symbol names to addresses");
    LOG_PATCH_FAILURE("TweakError::DATA_FILE_MISSING");
    return TweakError::DATA_FILE_MISSING;
  }
  symbols() = std::move(read);
  return TweakError::NONE;
}

void clearCustomSymbols() { symbols().clear(); }

void setCustomSymbols(SymbolMap map) { symbols() = std::move(map); }

const SymbolMap& customSymbols() { return symbols(); }

std::optional<uint32_t> customSymbol(const std::string& name) {
  const auto it = symbols().find(name);
  if (it != symbols().end()) return it->second;
  // Every lookup needs its symbol: a file cut short or emptied is named with the name it lacks.
  ErrorLog::getInstance().logCause(missingSymbolLine(name), false);
  return std::nullopt;
}
