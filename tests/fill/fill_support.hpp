// Shared set-up of the fill tests: a temporary working folder holding the miniature logic
// data under data/logic, entered for the test's duration.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "logic/fixtures/logic_fixture.hpp"
#include "logic/game_item.hpp"
#include "logic/log_capture.hpp"
#include "logic/world.hpp"
#include "support/temp_dir.h"

namespace fill_test {

class WorkingFolder {
public:
    WorkingFolder() : previous(std::filesystem::current_path()) {
        std::filesystem::create_directories(dir.path() / "data" / "logic");
        std::filesystem::current_path(dir.path());
    }
    ~WorkingFolder() { std::filesystem::current_path(previous); }
    const std::filesystem::path& path() const { return dir.path(); }

private:
    ks::test::TempDir dir;
    std::filesystem::path previous;
};

// Settings that the miniature data can always satisfy: keys anywhere, no entrances.
inline Settings miniatureSettings() {
    Settings s;
    s.progression_dungeons = ProgressionDungeons::Standard;
    s.dungeon_small_keys = DungeonItemPlacement::Keysanity;
    s.dungeon_big_keys = DungeonItemPlacement::Keysanity;
    s.dungeon_maps_compasses = DungeonItemPlacement::Keysanity;
    s.plandomizer = false;
    // Health items are junk from three starting hearts on, so the health the data asks for
    // comes with the start.
    s.starting_hcs = 8;
    return s;
}

inline std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text;
}

// The miniature data under data/logic, adapted where it asks what the search cannot give:
// the chart reader's event moves from "Root" (whose events are never collected) into the
// hub, and requirements on items that the item table counts as junk (never collected from a
// location) or that the pool holds once under count(2) name pool items with copies enough.
inline void writeMiniature(const std::filesystem::path& folder) {
    const auto logic = folder / "data" / "logic";
    logic_fixture::writeMiniatureLogic(logic);
    logic_fixture::writeFile(logic / "entrance_shuffle_table.yaml", "[]\n");
    const std::pair<const char*, const char*> renames[] = {{"Item_32", "Item_53"}, {"Item_33", "Item_58"},
                                                           {"Item_55", "Item_82"}, {"Item_63", "Item_87"},
                                                           {"Item_66", "Item_107"}, {"Item_67", "Item_113"},
                                                           {"Item_36", "Item_122"}};
    for (const char* file : {"world.yaml", "macros.yaml"}) {
        std::string text = readText(logic / file);
        for (const auto& [from, to] : renames) {
            for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
                text.replace(at, std::string(from).size(), to);
            }
        }
        logic_fixture::writeFile(logic / file, text);
    }
    std::string world = readText(logic / "world.yaml");
    const std::string event = "  Events:\n    \"Found Chart Reader\": \"Nothing\"\n";
    const auto at = world.find(event);
    if (at == std::string::npos) return;
    world.erase(at, event.size());
    const std::string hub = "  Island: \"Isle 44\"\n";
    const auto hubAt = world.find(hub);
    if (hubAt != std::string::npos) world.insert(hubAt + hub.size(), event);
    logic_fixture::writeFile(logic / "world.yaml", world);
}


}  // namespace fill_test

namespace fill_test {

// A hand-made world in a logic folder: world.yaml as given, its locations (name and
// category) in location_data.yaml, every canonical item, the chart macros.
inline void writeTinyLogic(const std::filesystem::path& logic, const std::string& worldYaml,
                           const std::vector<std::pair<std::string, std::string>>& locations) {
    std::filesystem::create_directories(logic);
    std::string data;
    for (const auto& [name, category] : locations) {
        data += "- Names: {English: \"" + name + "\", Spanish: \"" + name + "\", French: \"" + name + "\"}\n";
        data += "  Category: [\"" + category + "\"]\n  Type: \"Chest\"\n  Path: \"content/Stage/Room.szs\"\n";
        data += "  Offsets: [16, 32]\n  Original Item: \"Item 52\"\n  Hint Priority: \"Standard\"\n";
    }
    logic_fixture::writeFile(logic / "world.yaml", worldYaml);
    logic_fixture::writeFile(logic / "location_data.yaml", data);
    logic_fixture::writeFile(logic / "item_data.yaml", logic_fixture::itemDataYaml());
    logic_fixture::writeFile(logic / "macros.yaml",
                             logic_fixture::chartMacrosYaml() + "\"All Required Bosses Defeated\": \"Nothing\"\n");
    logic_fixture::writeFile(logic / "area_names.yaml",
                             "- Names: {English: \"Isle 44\", Spanish: \"Isle 44\", French: \"Isle 44\"}\n");
    logic_fixture::writeFile(logic / "dungeon_entrance_info.yaml", "{}\n");
}

// Loads the tiny world into worlds[i] for each i; false when a load fails.
inline bool loadTiny(std::vector<World>& worlds, const std::filesystem::path& logic) {
    for (size_t i = 0; i < worlds.size(); ++i) {
        worlds[i].setWorldId(static_cast<int32_t>(i));
        if (!worlds[i].loadLogicFolder(logic)) return false;
    }
    return true;
}

// The miniature data with what the hints need besides: ten hint givers in the hub (message
// labels 12001 to 12010), every seventh location "Always" and every third "Sometimes" hinted,
// and the final boss's goal names.
inline void writeHintMiniature(const std::filesystem::path& folder) {
    writeMiniature(folder);
    const auto logic = folder / "data" / "logic";
    std::string world = readText(logic / "world.yaml");
    // The final boss's entry closes the file: its goal names follow it.
    std::string locations = readText(logic / "location_data.yaml") +
                            "  Goal Names: {English: \"the Keep\", Spanish: \"la Torre\", French: \"le Donjon\"}\n";
    std::string accesses;
    for (int n = 1; n <= 10; ++n) {
        const std::string name = "Hub - Hint Giver " + std::to_string(n);
        accesses += "      \"" + name + "\": \"Nothing\"\n";
        locations += "- Names: {English: \"" + name + "\", Spanish: \"" + name + " (es)\", French: \"" + name +
                     " (fr)\"}\n  Category: [\"Hint Giver\"]\n  Type: \"Chest\"\n  Path: \"content/Stage/Room.szs\"\n"
                     "  Offsets: [16, 32]\n  Original Item: \"Nothing\"\n  Hint Priority: \"Standard\"\n"
                     "  Message Label: \"" + std::to_string(12000 + n) + "\"\n";
    }
    const std::string first = "      \"" + logic_fixture::hubChest(1) + "\"";
    world.insert(world.find(first), accesses);
    // Every seventh entry is always hinted, every third sometimes.
    const std::string standard = "Hint Priority: \"Standard\"";
    int k = 0;
    for (auto at = locations.find(standard); at != std::string::npos; at = locations.find(standard, at + 1), ++k) {
        if (k % 7 == 0) locations.replace(at, standard.size(), "Hint Priority: \"Always\"");
        else if (k % 3 == 0) locations.replace(at, standard.size(), "Hint Priority: \"Sometimes\"");
    }
    logic_fixture::writeFile(logic / "world.yaml", world);
    logic_fixture::writeFile(logic / "location_data.yaml", locations);
}

inline Location* at(World& world, const std::string& name) { return world.locationTable.at(name).get(); }

inline std::vector<std::string> namesOf(const std::vector<Location*>& locations) {
    std::vector<std::string> out;
    for (const Location* l : locations) out.push_back(l->getName());
    return out;
}

}  // namespace fill_test
