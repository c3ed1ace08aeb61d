// The miniature game that sfhd_rando runs on end to end, in the tests and in the demo script.
#pragma once
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/format_builders.h"

namespace rando_demo {
// Replaces the whole entry "key:" of a YAML text (with its indented or listed lines), or
// appends the line when the key is missing.
std::string replaceKey(std::string text, const std::string& key, const std::string& line);
// A path as a double-quoted YAML scalar: UTF-8, its backslashes (Windows' separators) and
// quotes escaped.
std::string yamlPath(const std::filesystem::path& path);

// The game-data file with the names the miniature logic data and dump use.
void writeGameData(const std::filesystem::path& folder);

// The k-th invented word of a replacement message's template (the same in every language;
// a word without blanks, so wrapping never breaks it).
std::string piece(const std::string& label, size_t k);

// The player model's two textures in the dump.
std::pair<fixtures::TextureSpec, fixtures::TextureSpec> heroTextures();

// data/ (logic, game data, customizer model, patch files, pictures) and dump/ in the folder.
bool writeDemo(const std::filesystem::path& folder, std::string& error);

// After sfhd_rando wrote its default files in the folder: settings the miniature data can
// meet, each of configLines ("key: value") over the defaults, the dump at folder/dump, the
// copy in out and the hair colour 20A040.
bool configure(const std::filesystem::path& folder, const std::filesystem::path& out,
               const std::vector<std::string>& configLines, std::string& error);
}  // namespace rando_demo
