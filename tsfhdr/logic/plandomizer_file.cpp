/*
 * Turns the YAML plandomizer file into one Plandomizer per world. loadPlandomizer parses the file
 * and hands each world's section to readWorld, which goes through locations, entrances, starting
 * island and starting item pool in that order and stops at the first error. Item and island names
 * are resolved here, while locations and entrances stay as text. An error leaves the choices read
 * up to that point in place.
 */
#include "logic/plandomizer_file.hpp"

#include <string>

#include <yaml-cpp/yaml.h>

#include "logic/game_item.hpp"
#include "logic/islands.hpp"
#include "logic/services.hpp"
#include "utility/console.h"

namespace {

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

void logLine(const std::string& line) { ErrorLog::getInstance().log(line); }

// Reads one world's section into plando. Each of the four parts is optional: one that is absent or
// of another YAML kind than expected is passed over without an error. The as<> conversions throw a
// YAML::Exception on a value of the wrong kind, which loadPlandomizer turns into BAD_VALUE_TYPE.
PlandomizerError readWorld(const YAML::Node& section, Plandomizer& plando, size_t worldIndex, size_t worldCount) {
    const YAML::Node locations = section["locations"];
    if (locations && locations.IsMap()) {
        for (const auto& entry : locations) {
            if (!entry.first || entry.first.IsNull()) {
                logLine("Plandomizer Error: One of the plando items is missing a location");
                return PlandomizerError::MISSING_LOCATION;
            }
            const std::string location = entry.first.as<std::string>();
            std::string itemName;
            // The item belongs to the world being read unless a "world" key names another owner.
            int32_t owner = static_cast<int32_t>(worldIndex);
            if (entry.second.IsMap()) {
                if (!entry.second["item"]) {
                    logLine("Plandomizer Error: Missing key " + quoted("item") + " in location " + quoted(location));
                    return PlandomizerError::MISSING_ITEM_KEY;
                }
                itemName = entry.second["item"].as<std::string>();
                if (entry.second["world"]) {
                    const auto w = entry.second["world"].as<int32_t>();
                    // World IDs count from 1 in the file and from 0 in PlandoItem: with 3 worlds,
                    // the file's 3 passes and becomes index 2, while 0 and 4 are refused.
                    if (w < 1 || static_cast<size_t>(w) > worldCount) {
                        logLine("Plandomizer Error: Bad World ID " + quoted(std::to_string(w)));
                        logLine("Only " + std::to_string(worldCount) + " worlds are being generated");
                        logLine("Valid World IDs: 1-" + std::to_string(worldCount));
                        return PlandomizerError::BAD_WORLD_ID;
                    }
                    owner = w - 1;
                }
            } else {
                itemName = entry.second.IsNull() ? std::string("null") : entry.second.as<std::string>();
                if (itemName.empty() || itemName == "\n") {
                    logLine("Plandomizer Error: Location " + quoted(location) + " has no plandomized item.");
                    return PlandomizerError::MISSING_ITEM;
                }
            }
            // emplace leaves an existing entry alone, so if a location name comes up twice the
            // first one stays.
            plando.locationsByName.emplace(location, PlandoItem{nameToGameItem(itemName), owner});
        }
    }
    const YAML::Node entrances = section["entrances"];
    if (entrances && entrances.IsMap()) {
        for (const auto& entry : entrances) {
            if (!entry.first || entry.first.IsNull()) {
                logLine("Plandomizer Error: One of the plando entrances is missing a parent entrance");
                return PlandomizerError::MISSING_PARENT_ENTRANCE;
            }
            const std::string value = entry.second.IsNull() ? std::string("null") : entry.second.as<std::string>();
            plando.entranceNames.emplace(entry.first.as<std::string>(), value);
        }
    }
    const YAML::Node island = section["starting island"];
    if (island && island.IsScalar()) {
        const std::string name = island.as<std::string>();
        plando.startingIslandRoomIndex = islandRoomByName(name);
        // Index 0 is both the answer for an unknown name and the default of a world without a
        // chosen island, so it cannot stand for a real choice.
        if (plando.startingIslandRoomIndex == 0) {
            logLine("Plandomizer Error: Starting island name " + quoted(name) + " is not recognized");
            return PlandomizerError::BAD_STARTING_ISLAND;
        }
    }
    const YAML::Node pool = section["random starting item pool"];
    if (pool && pool.IsSequence()) {
        const auto allowed = startingItemChoices();
        for (const auto& element : pool) {
            const std::string name = element.IsNull() ? std::string("null") : element.as<std::string>();
            const GameItem item = nameToGameItem(name);
            // The name is resolved before the allowed set is asked, so a misspelt name and a real
            // but unsuitable item get different errors.
            if (item == GameItem::INVALID) {
                logLine("Plandomizer Error: Unknown item name " + quoted(name) + " in random starting item pool");
                return PlandomizerError::ITEM_NAME_NOT_FOUND;
            }
            if (!allowed.count(item)) {
                logLine("Plandomizer Error: The item " + quoted(name) + " is currently not supported as a starting item");
                return PlandomizerError::INVALID_STARTING_ITEM;
            }
            // File order and duplicates are kept: an item listed twice is in the pool twice.
            plando.randomStartingItemPool.push_back(item);
        }
    }
    return PlandomizerError::NONE;
}

}  // namespace

// NONE comes back when the sections were read and also when LoadYAML fails; in the second case
// plandomizers is left untouched.
PlandomizerError loadPlandomizer(const std::filesystem::path& path, std::vector<Plandomizer>& plandomizers,
                                 size_t worldCount) {
    YAML::Node root;
    if (!LoadYAML(root, path, true)) {
        consolePrint("Will skip using plando file");
        return PlandomizerError::NONE;
    }
    for (size_t i = 0; i < worldCount && i < plandomizers.size(); ++i) {
        // The reset comes before the section test, so a world without a section ends up with the
        // defaults and not with what the vector held before.
        plandomizers[i] = Plandomizer();
        // Sections count from 1, so index 0 reads "World 1". A root that is no map is not indexed;
        // it yields an empty node, which the next test passes over.
        const YAML::Node section = root.IsMap() ? root["World " + std::to_string(i + 1)] : YAML::Node();
        if (!section || !section.IsMap()) continue;
        // A list or a map where a text or a number belongs is reported, not thrown.
        try {
            const PlandomizerError error = readWorld(section, plandomizers[i], i, worldCount);
            if (error != PlandomizerError::NONE) return error;
        } catch (const YAML::Exception& e) {
            logLine("Plandomizer Error: Bad value in " + quoted("World " + std::to_string(i + 1)) + ": " + e.what());
            return PlandomizerError::BAD_VALUE_TYPE;
        }
    }
    return PlandomizerError::NONE;
}
