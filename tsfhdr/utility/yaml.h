// YAML reading for the randomizer: whole documents with logged failures, and scalars read as
// decimal numbers (yaml-cpp's own conversion guesses the base, so "010" would become 8).
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <yaml-cpp/yaml.h>

// Loads the first document of the file into node. False (node unchanged) when the file cannot
// be read or parsed, with the reason in the error log and, given `why`, there too ("cannot be
// read: <error>" or "cannot be parsed: <the parser's message, with its line>"). resourceFile marks the program's data.
bool LoadYAML(YAML::Node& node, const std::filesystem::path& path, bool resourceFile = false,
              std::string* why = nullptr);

namespace Utility {
// The scalar as a decimal number: optional sign (no sign for unsigned), digits only, no
// blanks, within the type's range. Nothing for anything else (maps, lists, other texts).
std::optional<int64_t> parseDecimal(const std::string& text);
std::optional<uint64_t> parseUnsignedDecimal(const std::string& text);

template <typename T>
std::optional<T> yamlDecimal(const YAML::Node& node);

// The scalar as a finite decimal floating-point number ("1", "1.5", "-2e3").
std::optional<double> yamlDouble(const YAML::Node& node);
// The scalar "true"/"false" in yaml-cpp's accepted spellings.
std::optional<bool> yamlBool(const YAML::Node& node);
// The node's scalar text; nothing when it is not a scalar.
std::optional<std::string> yamlScalar(const YAML::Node& node);
}  // namespace Utility

#include "utility/yaml_numbers.inl"
