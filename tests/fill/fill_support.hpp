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
    // The miniature data asks for two copies of item 36, which the pool holds once, and for
    // items that the item table counts as junk, which the search never collects from a
    // location: they and the health come with the start.
    for (int id : {36, 36, 32, 33, 55, 63, 63, 66, 67}) s.starting_gear.push_back(static_cast<GameItem>(id));
    s.starting_hcs = 8;
    return s;
}

inline std::string readText(const std::filesystem::path& path);

// The miniature data under data/logic, with the chart reader's event moved from "Root" into
// the hub: the search never collects the events of "Root".
inline void writeMiniature(const std::filesystem::path& folder) {
    const auto logic = folder / "data" / "logic";
    logic_fixture::writeMiniatureLogic(logic);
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

inline std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text;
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
        if (worlds[i].loadLogicFolder(logic)) return false;
    }
    return true;
}

inline Location* at(World& world, const std::string& name) { return world.locationTable.at(name).get(); }

inline std::vector<std::string> namesOf(const std::vector<Location*>& locations) {
    std::vector<std::string> out;
    for (const Location* l : locations) out.push_back(l->getName());
    return out;
}

}  // namespace fill_test
