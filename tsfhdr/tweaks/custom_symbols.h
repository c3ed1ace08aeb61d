// The custom symbol map: names of the code and data that the patch-diff files add to the
// main module, with their guest addresses, read from "asm/custom_symbols.yaml". It is
// filled at the start of a run before any tweak looks a name up, and only read afterwards.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

#include <yaml-cpp/yaml.h>

#include "tweaks/tweak_error.h"

using SymbolMap = std::unordered_map<std::string, uint32_t>;

// Reads a symbol file's document into out (later pairs of one name win). False when the
// document is not a mapping or a name or address does not convert; out is then unchanged.
bool readSymbolDocument(const YAML::Node& document, SymbolMap& out);

// Replaces the map with the file's symbols; DATA_FILE_MISSING (logged, map left empty) when
// the file cannot be read or holds something other than names and unsigned addresses.
TweakError loadCustomSymbols(const std::filesystem::path& file);
void clearCustomSymbols();
// Replaces the map (before any edit runs, like loadCustomSymbols).
void setCustomSymbols(SymbolMap map);
const SymbolMap& customSymbols();
// The symbol's address; a name the map lacks is logged as the run's cause (missingSymbolLine).
std::optional<uint32_t> customSymbol(const std::string& name);
// "The custom symbols file <file> has no symbol <name>", the file the map was last read from.
std::string missingSymbolLine(const std::string& name);
