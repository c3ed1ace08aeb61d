// A graphic pack's rules.txt: the discovered-pack record, its presets, the line syntax and
// the test whether a pack is meant for this game. The small text helpers serve patches.txt.
#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/types.h"

namespace ks::graphic_packs {
using VariableList = std::vector<std::pair<std::string, std::string>>;

struct Preset {
  std::string name;
  std::string category;
  bool is_default = false;
  VariableList variables;
};

struct PackInfo {
  std::filesystem::path folder;
  std::string path;  // identity in the settings ("pack[<path>].enabled") and sort key
  std::string name;
  std::string description;
  VariableList default_variables;
  std::vector<Preset> presets;
  std::vector<std::string> categories;
  std::vector<std::map<std::string, std::string>> texture_sections;
  s32 shader_count = 0;
  s32 data_patch_count = 0;
  s32 unsupported_patch_count = 0;
};

void parse_definition(PackInfo& pack, const std::filesystem::path& rules_file);
void parse_definition_text(PackInfo& pack, const std::string& text);
bool matches_title(const std::filesystem::path& rules_file);
bool matches_title_text(const std::string& text, std::string_view title_id);

std::string strip_comment(std::string_view line);
std::string trim(std::string_view s);
std::string to_lower(std::string_view s);
std::string unquote(std::string_view s);
}  // namespace ks::graphic_packs
