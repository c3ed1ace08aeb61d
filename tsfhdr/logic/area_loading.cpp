// The second pass over the world file: one area's events, location accesses and exits.
#include "logic/vocabulary.hpp"
#include "logic/world.hpp"
#include "logic/world_internal.hpp"

using namespace logic_detail;

namespace {

// Gives a region name an entry in the translations, dropping any texts it had.
void resetTranslationEntry(World& world, const std::string& name) { world.areaTranslations[name].clear(); }

}  // namespace

// Fills one area from its YAML map and returns at the first error. What was stored on the area up
// to then stays there. The keys are read in a fixed order because later parts use earlier ones:
// the location step looks at the dungeon, island and hint region set before it.
WorldLoadingError World::readAreaEntry(const YAML::Node& entry) {
    // Set before each conversion so that the handler at the end can name the value being read when
    // yaml-cpp throws.
    std::string key = "Name";
    try {
        const std::string name = entry["Name"].as<std::string>();
        // The area must already have its slot in areaTable; nothing is created here for an unknown
        // name.
        if (!areaTable.count(name)) {
            loadErrorText() << "Area of name " << inQuotes(name) << " is not defined!";
            LOG_WORLD_ERROR(WorldLoadingError::AREA_DOES_NOT_EXIST);
            return WorldLoadingError::AREA_DOES_NOT_EXIST;
        }
        Area* area = getArea(name);
        area->name = name;
        area->world = this;

        if (entry["Island"]) {
            key = "Island";
            area->island = entry["Island"].as<std::string>();
            resetTranslationEntry(*this, area->island);
        }
        if (entry["Dungeon"]) {
            key = "Dungeon";
            const std::string dungeon = entry["Dungeon"].as<std::string>();
            // The name is checked before it is stored, so area->dungeon is either empty or a
            // recognised dungeon by the time it is used as a key into the dungeons map below.
            if (!isDungeonName(dungeon)) {
                logError("Unrecognized dungeon name: " + inQuotes(dungeon));
                LOG_WORLD_ERROR(WorldLoadingError::INVALID_DUNGEON_NAME);
                return WorldLoadingError::INVALID_DUNGEON_NAME;
            }
            area->dungeon = dungeon;
            resetTranslationEntry(*this, dungeon);
        }
        // This key only makes the area the first room. It does not set area->dungeon, so a first
        // room whose locations should be listed under the dungeon needs the "Dungeon" key as well.
        if (entry["Dungeon Starting Room"]) {
            key = "Dungeon Starting Room";
            const std::string dungeon = entry["Dungeon Starting Room"].as<std::string>();
            if (!isDungeonName(dungeon)) {
                logError("Unrecognized dungeon name: " + inQuotes(dungeon));
                LOG_WORLD_ERROR(WorldLoadingError::INVALID_DUNGEON_NAME);
                return WorldLoadingError::INVALID_DUNGEON_NAME;
            }
            dungeons[dungeon].startingArea = area;
        } else if (entry["Dungeon"]) {
            // Every other room of a dungeon can always go back to the dungeon's first room.
            const Dungeon& dungeon = getDungeon(area->dungeon);
            // A dungeon's first room has to be read before its other rooms, because the automatic
            // exit below needs to know where to lead. A room that comes too early ends the load
            // with an error.
            if (dungeon.startingArea == nullptr) {
                loadErrorText() << "Dungeon " << inQuotes(area->dungeon) << " has no starting room before area "
                                << inQuotes(name);
                logError("Got error loading exit: " + worldLoadingErrorName(WorldLoadingError::AREA_DOES_NOT_EXIST));
                return WorldLoadingError::AREA_DOES_NOT_EXIST;
            }
            Entrance exit;
            // "Nothing" goes through the same requirement parser as the texts from the file. The
            // first room itself never gets such an exit, as it takes the branch above.
            const auto err = parseExit(dungeon.startingArea->name, "Nothing", exit, name);
            if (err != WorldLoadingError::NONE) {
                logError("Got error loading exit: " + worldLoadingErrorName(err));
                return err;
            }
            area->exits.push_back(exit);
        }
        if (entry["Hint Region"]) {
            key = "Hint Region";
            area->hintRegion = entry["Hint Region"].as<std::string>();
            resetTranslationEntry(*this, area->hintRegion);
        }
        if (entry["Events"]) {
            key = "Events";
            for (const auto& event : entry["Events"]) {
                const std::string eventName = event.first.as<std::string>();
                const std::string text = event.second.as<std::string>();
                // Registration comes before the lookup in eventMap further down, since at() throws
                // for a name that has no entry.
                registerEvent(eventName);
                Requirement req;
                // The parser returns zero on success; any other value rejects the whole area.
                if (parseRequirementText(text, req, *this) != 0) {
                    loadErrorText() << "| Encountered parsing event " << eventName;
                    logError("Got error loading event " + eventName + ": BAD_REQUIREMENT");
                    return WorldLoadingError::BAD_REQUIREMENT;
                }
                area->events.push_back(EventAccess{eventMap.at(eventName), std::move(req), area, this});
            }
        }
        if (entry["Locations"]) {
            key = "Locations";
            for (const auto& loc : entry["Locations"]) {
                // The location pointer stays null until parseLocationAccess has found the name in
                // the table.
                LocationAccess access{area, nullptr, Requirement{}};
                const std::string locationName = loc.first.as<std::string>();
                if (!locationTable.count(locationName)) {
                    loadErrorText() << "Unknown location name " << inQuotes(locationName) << " when parsing area "
                                    << inQuotes(name);
                    LOG_WORLD_ERROR(WorldLoadingError::LOCATION_DOES_NOT_EXIST);
                    return WorldLoadingError::LOCATION_DOES_NOT_EXIST;
                }
                const std::string text = loc.second.as<std::string>();
                const auto err = parseLocationAccess(locationName, text, access);
                if (err != WorldLoadingError::NONE) {
                    logError("Got error loading location " + locationName + ": " + worldLoadingErrorName(err));
                    return err;
                }
                // The access is moved into the list first, and only then is its address handed to
                // the location. The local object dies at the end of this iteration, while the list
                // element keeps its address through later insertions.
                area->locations.push_back(std::move(access));
                Location* location = area->locations.back().location;
                location->accesses.push_back(&area->locations.back());
                // Only the first non-empty name counts, in the order dungeon, island, hint region.
                // An area with both a dungeon and an island gives its locations the dungeon name
                // alone. The assignment replaces earlier regions, so a location listed by two such
                // areas keeps the name from the one read last. An area with none of the three
                // leaves the regions as they were.
                if (!area->dungeon.empty()) {
                    location->hintRegions = {area->dungeon};
                    dungeons[area->dungeon].locations.push_back(location);
                } else if (!area->island.empty()) {
                    location->hintRegions = {area->island};
                } else if (!area->hintRegion.empty()) {
                    location->hintRegions = {area->hintRegion};
                }
            }
        }
        if (entry["Exits"]) {
            key = "Exits";
            for (const auto& ex : entry["Exits"]) {
                Entrance exit;
                // The last argument is this area's own name, already checked against areaTable at
                // the top, which parseExit relies on.
                const auto err = parseExit(ex.first.as<std::string>(), ex.second.as<std::string>(), exit, name);
                if (err != WorldLoadingError::NONE) {
                    logError("Got error loading exit: " + worldLoadingErrorName(err));
                    return err;
                }
                area->exits.push_back(exit);
            }
        }
        return WorldLoadingError::NONE;
    } catch (const std::exception& e) {
        // Failed conversions of any key end up here, not just absent ones. If "Island" holds a
        // list instead of a text, key is "Island" and the message says so, yet the returned code
        // is still AREA_MISSING_KEY.
        loadErrorText() << "Malformed value for key " << inQuotes(key) << " in world.yaml: " << e.what();
        return WorldLoadingError::AREA_MISSING_KEY;
    }
}

// Completes an access whose area the caller has already set. The location is stored before the
// requirement is parsed, so after BAD_REQUIREMENT the access is half filled and should be dropped,
// as readAreaEntry does.
WorldLoadingError World::parseLocationAccess(const std::string& locationName, const std::string& text,
                                             LocationAccess& access) {
    const auto it = locationTable.find(locationName);
    if (it == locationTable.end()) {
        loadErrorText() << "Location of name " << inQuotes(locationName) << " is not defined!";
        LOG_WORLD_ERROR(WorldLoadingError::LOCATION_DOES_NOT_EXIST);
        return WorldLoadingError::LOCATION_DOES_NOT_EXIST;
    }
    // The access only borrows this pointer; the table entry keeps its smart pointer.
    access.location = it->second.get();
    if (parseRequirementText(text, access.requirement, *this) != 0) {
        loadErrorText() << "| Encountered parsing location " << locationName;
        return WorldLoadingError::BAD_REQUIREMENT;
    }
    return WorldLoadingError::NONE;
}

// Connects two areas by name. Only the target is checked, so parentName must be known to exist.
// The target needs no more than a slot in areaTable; its own entry may still be unread, which lets
// areas refer to each other in either order.
WorldLoadingError World::parseExit(const std::string& connectedName, const std::string& text, Entrance& exit,
                                   const std::string& parentName) {
    if (!areaTable.count(connectedName)) {
        loadErrorText() << "Connected area of name " << inQuotes(connectedName) << " does not exist!";
        LOG_WORLD_ERROR(WorldLoadingError::AREA_DOES_NOT_EXIST);
        return WorldLoadingError::AREA_DOES_NOT_EXIST;
    }
    exit.setParentArea(getArea(parentName));
    exit.setConnectedArea(getArea(connectedName));
    exit.setWorld(this);
    // The text is parsed straight into the exit's own requirement. On failure the exit already has
    // its areas and world set, so the caller must discard it.
    if (parseRequirementText(text, exit.getRequirement(), *this) != 0) {
        loadErrorText() << "| Encountered parsing exit " << inQuotes(parentName + " -> " + connectedName) << "\n";
        return WorldLoadingError::BAD_REQUIREMENT;
    }
    return WorldLoadingError::NONE;
}
