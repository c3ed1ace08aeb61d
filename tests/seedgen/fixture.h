// A scratch working folder with the small data files the configuration reads (three locations,
// the default player model) and a small item vocabulary standing in for the world model's.
#pragma once
#include <string>

#include "seedgen/neighbours.h"
#include "utility/scratch_dir.h"

namespace fixture {
inline GameItem nameToItem(const std::string& name) {
  static const std::pair<const char*, uint8_t> names[] = {
      {"Progressive Sword", 0x38}, {"Item 3B", 0x3B}, {"Item 6E", 0x6E}, {"Item 72", 0x72},
      {"Item B2", 0xB2},           {"Item 78", 0x78}, {"Sword Technique", 0xAA}, {"Twice", 0x27}};
  for (const auto& [text, id] : names)
    if (name == text) return static_cast<GameItem>(id);
  return kInvalidGameItem;
}

inline std::string itemToName(GameItem item) {
  for (const char* name : {"Progressive Sword", "Item 3B", "Item 6E", "Item 72", "Item B2", "Item 78",
                           "Sword Technique", "Twice"})
    if (nameToItem(name) == item) return name;
  return "INVALID";
}

inline std::unordered_multiset<GameItem> choices() {
  std::unordered_multiset<GameItem> out;
  for (const uint8_t id : {0x38, 0x3B, 0x6E, 0x72, 0xB2, 0x78, 0xAA, 0x27, 0x27}) out.insert(static_cast<GameItem>(id));
  return out;
}


constexpr const char* kLocations =
    "- Names:\n    English: Gamma\n- Names:\n    English: Alpha\n- Names:\n    English: Beta\n"
    "- Names:\n    English: Alpha\n";

// Every switch off, every enumeration 0 and every count 0.
inline Settings allOff() {
  Settings s;
  s.progression_dungeons = ProgressionDungeons::Disabled;
  s.progression_fairies = s.progression_puzzle_secret_caves = s.progression_free_gifts = false;
  s.progression_expensive_purchases = s.progression_misc = false;
  s.dungeon_small_keys = s.dungeon_big_keys = s.dungeon_maps_compasses = DungeonItemPlacement::Vanilla;
  s.instant_text_boxes = s.reveal_full_sea_chart = s.skip_rematch_bosses = s.open_first_dungeon = false;
  s.damage_multiplier = 0;
  s.starting_hcs = 0;
  s.starting_gear.clear();
  s.excluded_locations.clear();
  return s;
}

// Enters the scratch folder, writes the data files and installs the vocabulary.
inline const std::filesystem::path& prepare() {
  const auto& dir = enterScratchDir();
  static const bool written = [&] {
    ks::test::write_text(dir / "data/logic/location_data.yaml", kLocations);
    ks::test::write_text(dir / "data/customizer/Pell/metadata.yaml",
                         "default_hero_colors:\n  Hair: FF0000\n  Tunic: 00FF00\n"
                         "default_casual_colors:\n  Shirt: 0000FF\n");
    ks::test::write_text(dir / "data/customizer/Pell/color_presets.yaml",
                         "- Name: Night\n  Colors:\n    hero:\n      Hair: 000000\n");
    installNeighbourServices({nameToItem, itemToName, choices});
    return true;
  }();
  (void)written;
  return dir;
}
}  // namespace fixture
