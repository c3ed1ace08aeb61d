// A generated world of the game's size (450 areas, about 650 locations), shared by the
// benchmarks that measure against a whole generation.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "fill/fill_support.hpp"
#include "logic/islands.hpp"
#include "logic/vocabulary.hpp"

namespace fill_test {

// Items with two or more pool copies that the item table does not count as junk.
inline const std::vector<std::string>& requirementItems() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (int id : {53, 58, 82, 87, 107, 113, 122, 127, 141, 146}) out.push_back(gameItemToName(static_cast<GameItem>(id)));
        return out;
    }();
    return names;
}

// The generated world with a fresh "Root" in front (the search never collects what stands
// in "Root" itself) and the goal location beside it.
// With locationCount other than 600: that many generated locations in 600 areas.
inline void writeGameSized(const std::filesystem::path& folder, int locationCount = 600) {
    const auto logic = folder / "data" / "logic";
    logic_fixture::GeneratedShape shape;
    shape.areas = locationCount == 600 ? 450 : 600;
    shape.locations = locationCount;
    shape.itemNames = requirementItems();
    shape.gameLike = true;
    shape.events = 30;
    shape.seed = 7;
    logic_fixture::writeGeneratedLogic(logic, shape);
    std::string world = fill_test::readText(logic / "world.yaml");
    for (auto at = world.find("\"Root\""); at != std::string::npos; at = world.find("\"Root\"", at)) {
        world.replace(at, 6, "\"Area 0\"");
    }
    const std::string goal(Vocabulary::finalGoalLocation);
    std::string accesses = "    \"" + goal + "\": \"Nothing\"\n";
    std::string locations = fill_test::readText(logic / "location_data.yaml");
    auto addLocation = [&](const std::string& name, const std::string& category) {
        locations += "- Names: {English: \"" + name + "\", Spanish: \"" + name + "\", French: \"" + name + "\"}\n"
                     "  Category: [\"" + category + "\"]\n  Type: \"Chest\"\n  Path: \"content/Stage/Room.szs\"\n"
                     "  Offsets: [16, 32]\n  Original Item: \"Item 52\"\n  Hint Priority: \"Standard\"\n";
    };
    addLocation(goal, "Misc");
    // The islands' treasure spots, which the chart assignment looks up by name.
    for (uint8_t k = 1; k <= 49; ++k) {
        const std::string name = islandNameByRoom(k) + std::string(Vocabulary::treasureLocationSuffix);
        addLocation(name, "Sunken Treasure");
        accesses += "    \"" + name + "\": \"Nothing\"\n";
    }
    world = "- Name: \"Root\"\n  Exits:\n    \"Area 0\": \"Nothing\"\n    \"Goal Area\": \"Nothing\"\n"
            "- Name: \"Goal Area\"\n  Locations:\n" + accesses + world;
    logic_fixture::writeFile(logic / "world.yaml", world);
    logic_fixture::writeFile(logic / "entrance_shuffle_table.yaml", "[]\n");
    logic_fixture::writeFile(logic / "macros.yaml",
                             logic_fixture::chartMacrosYaml() + "\"All Required Bosses Defeated\": \"Nothing\"\n");
    logic_fixture::writeFile(logic / "location_data.yaml", locations);
}

}  // namespace fill_test
