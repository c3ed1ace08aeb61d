// The runtime's reader of the user's game-data file (data/game_data.yaml in the randomizer's
// work folder): the game's own names, which this project does not ship. The randomizer owns
// the file's top level; the runtime's keys sit under "kestrel", and names both programs need
// are read from the randomizer's part.
#pragma once
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace ks::game_data {
struct KestrelNames {
  std::string sea_stage;                 // top-level "sea_stage": the open-sea stage's name
  std::vector<std::string> sea_places;   // kestrel.sea_places: 50 names, by room
  std::vector<std::pair<std::string, std::string>> stage_places;  // kestrel.stage_places
  // Stage names (1 to 8 characters each) that the online rules and the menu compare against.
  std::string title_stage;               // kestrel.title_stage
  std::string name_entry_stage;          // kestrel.name_entry_stage
  std::string ending_stage;              // kestrel.ending_stage
  std::vector<std::string> boss_stages;  // kestrel.boss_stages: one per stage group, 16
};

inline constexpr size_t kBossStages = 16;

inline constexpr size_t kSeaPlaces = 50;

// Reads the file; a missing file gives empty names and one log line, a malformed key a line
// naming the file and the key (that key's names stay empty). Replaces what names() returns.
void load(const std::filesystem::path& file);
// What the last load read; empty before it. Read after start-up without a lock.
const KestrelNames& names();
// The randomizer's defaults the launcher writes into config.yaml, read from the randomizer's
// part of the file: the names (vocabulary.items) of the given starting items and the list
// default_excluded_locations. False with `failure` naming the file and the key.
struct LauncherDefaults {
  std::vector<std::string> starting_gear;
  std::vector<std::string> excluded_locations;
};
bool read_launcher_defaults(const std::filesystem::path& file, const std::vector<unsigned>& item_ids,
                            LauncherDefaults& out, std::string& failure);

// Tests set the names directly.
void set_names(KestrelNames names);
}  // namespace ks::game_data
