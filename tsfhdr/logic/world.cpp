#include "logic/world.hpp"

#include <algorithm>
#include <unordered_set>

#include "logic/vocabulary.hpp"
#include "logic/world_internal.hpp"
#include "utility/string.h"

namespace {

struct WorldCodeState {
    std::ostringstream loadErrorText;
    uint32_t eventCounter = 0;
};

// A function-local static is created on first use, so it is ready even if called while other
// globals are still being initialized.
WorldCodeState& state() {
    static WorldCodeState s;
    return s;
}

}  // namespace

namespace logic_detail {

std::ostringstream& loadErrorText() { return state().loadErrorText; }

// One slot for the whole process. unrecognizedSymbolCause reports whatever was stored last, so the
// symbol has to be written here before that call.
std::string& unrecognizedSymbol() {
    static std::string symbol;
    return symbol;
}

std::string unrecognizedSymbolCause(const std::filesystem::path& itemDataFile, const std::filesystem::path& macrosFile) {
    return Utility::Str::quoted(unrecognizedSymbol()) + " is neither an item of " + Utility::Str::quotedPath(itemDataFile) +
           " nor a macro of " + Utility::Str::quotedPath(macrosFile);
}

void logError(const std::string& message) { ErrorLog::getInstance().log(message, true); }

void logWorldError(WorldLoadingError error, int line) {
    logEncountered("WorldLoadingError::" + worldLoadingErrorName(error), line, "logic/World");
}

// Copies exactly three entries into owned strings; supporting another language means changing the
// array size and the list here too.
const std::array<std::string, 3>& supportedLanguageNames() {
    static const std::array<std::string, 3> names = {std::string(Text::supportedLanguages[0]),
                                                     std::string(Text::supportedLanguages[1]),
                                                     std::string(Text::supportedLanguages[2])};
    return names;
}

bool loadYaml(YAML::Node& node, const std::filesystem::path& path) { return LoadYAML(node, path); }

}  // namespace logic_detail

using namespace logic_detail;

// The table is indexed by the enum's numeric value, so its order must follow WorldLoadingError
// exactly; value 2, for example, gives "MACRO_DOES_NOT_EXIST". A new error needs its name at the
// same position.
std::string worldLoadingErrorName(WorldLoadingError error) {
    static const char* const names[] = {"NONE",
                                        "DUPLICATE_MACRO_NAME",
                                        "MACRO_DOES_NOT_EXIST",
                                        "GAME_ITEM_DOES_NOT_EXIST",
                                        "AREA_DOES_NOT_EXIST",
                                        "LOCATION_DOES_NOT_EXIST",
                                        "AREA_MISSING_KEY",
                                        "LOCATION_MISSING_KEY",
                                        "LOCATION_MISSING_VAL",
                                        "ITEM_MISSING_KEY",
                                        "DUNGEON_MISSING_KEY",
                                        "INVALID_LOCATION_CATEGORY",
                                        "INVALID_MODIFICATION_TYPE",
                                        "INVALID_OFFSET_VALUE",
                                        "BAD_REQUIREMENT",
                                        "PLANDOMIZER_ERROR",
                                        "DUNGEON_HAS_NO_BOSS_LOCATION",
                                        "NOT_ENOUGH_BOSS_LOCATIONS",
                                        "INVALID_DUNGEON_NAME",
                                        "DATA_FILE_ERROR"};
    // Being unsigned, the one comparison below also turns a negative value into "UNKNOWN".
    const auto v = static_cast<uint32_t>(error);
    return v < std::size(names) ? names[v] : "UNKNOWN";
}

// Goes from name to id and back to the canonical name before searching, because itemTable is keyed
// by canonical names. Any other spelling with the same id therefore finds the same entry. The
// caller receives a copy.
Item World::getItem(const std::string& name) {
    const std::string canonical = gameItemToName(nameToGameItem(name));
    const auto it = itemTable.find(canonical);
    if (it != itemTable.end()) return it->second;
    logError("ERROR: Item " + inQuotes(name) + " is not defined for World " + std::to_string(worldId + 1));
    // operator[] adds a default entry if the table has no "Nothing" item yet, so this lookup can
    // change the table.
    return itemTable[std::string(Vocabulary::nothingItem)];
}

// The quiet counterpart of getItem: it logs nothing and never adds to the table. An entry whose
// own id is INVALID counts as missing. The pointer refers to the table's entry, which the table
// keeps owning.
const Item* World::findItem(const std::string& name) const {
    const GameItem id = nameToGameItem(name);
    if (id == GameItem::INVALID) return nullptr;
    const auto it = itemTable.find(gameItemToName(id));
    return it == itemTable.end() || it->second.getGameItemId() == GameItem::INVALID ? nullptr : &it->second;
}

void World::logMissingItem(const std::string& name, const std::string& namedBy) const {
    ErrorLog::getInstance().logCause("The item data file " + Utility::Str::quotedPath(itemDataFile) +
                                     " has no item " + Utility::Str::quoted(name) + ", which " + namedBy + " names");
}

// Always throws. A non-empty dungeon means that the dungeon was found but no island for it; an
// empty one means that no region of any kind was found.
void World::throwNoRegion(const Location& location, const std::string& dungeon) const {
    const std::string file = "The world file " + Utility::Str::quotedPath(worldFile);
    const std::string name = Utility::Str::quoted(location.getName());
    if (!dungeon.empty()) {
        throw MissingNameError(file + " gives the dungeon " + Utility::Str::quoted(dungeon) + " of the location " +
                               name + " no island: no area that leads to the dungeon has an \"Island\"");
    }
    throw MissingNameError(file + " gives the location " + name +
                           " no region: no area that leads to it has an \"Island\", \"Hint Region\" or \"Dungeon\"");
}

// areaTable owns the area, so the pointer must not be deleted. Callers have to handle null, as
// removeEntrance does.
Area* World::getArea(const std::string& name) {
    const auto it = areaTable.find(name);
    if (it != areaTable.end()) return it->second.get();
    logError("ERROR: Area " + inQuotes(name) + " is not defined!");
    return nullptr;
}

// Four pieces make one heart and a leftover part is dropped: 7 pieces and 3 containers give 1 + 3
// = 4.
int World::getStartingHeartCount() const { return settings.starting_pohs / 4 + settings.starting_hcs; }

// Registering a name again keeps its first id. The counter is shared by all worlds, so the same
// event name gets a different id in each world, and ids must not be carried from one world to
// another.
void World::registerEvent(const std::string& name) {
    if (eventMap.count(name)) return;
    const EventId id = state().eventCounter++;
    eventMap.emplace(name, id);
    reverseEventMap.emplace(id, name);
}

// Reading empties the buffer, so a second call returns an empty string. str() replaces the text,
// while clear() only resets the stream's error flags; both are needed before the stream is used
// again.
std::string World::lastLoadErrorText() {
    auto& stream = state().loadErrorText;
    std::string text = stream.str();
    stream.str(std::string());
    stream.clear();
    return text;
}

// Looks up region, then language, then text type with find, so a miss adds no empty entries. A
// miss at any of the three levels ends in the same exception.
std::u16string World::areaDisplayText(const std::string& name, const std::string& language, Text::Type type,
                                      const Text::Color& color) {
    const auto byName = areaTranslations.find(name);
    if (byName != areaTranslations.end()) {
        const auto byLanguage = byName->second.find(language);
        if (byLanguage != byName->second.end()) {
            const auto text = byLanguage->second.names.find(type);
            if (text != byLanguage->second.names.end()) {
                return Text::selectVariant(Utility::Str::toUTF16(text->second), color);
            }
        }
    }
    // The copy would show no name where the region's belongs: the run fails, naming the file and the key.
    throw MissingNameError("The area names file " + Utility::Str::quotedPath(areaNamesFile) +
                           " has no " + Utility::Str::quoted(language) + " display text for the region " +
                           Utility::Str::quoted(name));
}

bool World::isRequiredBossDefeat(EventId event) {
    // Built on the first call from the event names as they are then, and shared by all worlds.
    static const std::unordered_set<std::string> bossEvents = [] {
        std::unordered_set<std::string> s;
        for (const auto& name : Vocabulary::bossDefeatedEvents()) s.insert(name);
        return s;
    }();
    // An id that was never registered yields an empty name here, which matches no boss event, so
    // the answer is false.
    const std::string& name = reverseEventMap[event];
    if (!bossEvents.count(name)) return false;
    // The settings are asked with the full event name, "Defeated " included, not with the boss's
    // name alone.
    return settings.isRequiredBoss(name);
}

// Has to return a reference, so an unknown name is logged and gets a default entry. From then on
// that name is found like any other and no longer logged.
Dungeon& World::getDungeon(const std::string& name) {
    const auto it = dungeons.find(name);
    if (it != dungeons.end()) return it->second;
    logError("ERROR: Unknown dungeon name " + name);
    return dungeons[name];
}

// Compares with the exit's vanilla target, so the two names must describe the vanilla connection.
// If several exits of the parent share that target, the first one is returned.
Entrance* World::getEntrance(const std::string& parentName, const std::string& connectedName) {
    if (!areaTable.count(parentName)) {
        logError("ERROR: " + inQuotes(parentName) + " is not a defined area!");
        return nullptr;
    }
    if (!areaTable.count(connectedName)) {
        logError("ERROR: " + inQuotes(connectedName) + " is not a defined area!");
        return nullptr;
    }
    // Both names were checked above, so operator[] cannot insert an empty area pointer here.
    Area* parent = areaTable[parentName].get();
    Area* connected = areaTable[connectedName].get();
    for (auto& exit : parent->exits) {
        if (exit.vanillaTargetArea() == connected) return &exit;
    }
    logError("ERROR: " + parent->name + " -> " + connected->name + " is not a connection!");
    return nullptr;
}

void World::removeEntrance(Entrance* exit) {
    if (exit == nullptr || exit->getParentArea() == nullptr) return;
    Area* parent = getArea(exit->getParentArea()->name);
    if (parent == nullptr) return;
    // Matches by address, so only this very exit is removed. The caller's pointer dangles
    // afterwards and must not be used again.
    parent->exits.remove_if([exit](const Entrance& e) { return &e == exit; });
}

// Exits of type NONE are left out even when ALL is asked for. The pointers refer to exits stored
// in their areas and become invalid once removeEntrance removes the exit.
std::vector<Entrance*> World::entrancesOfTypes(EntranceType type, bool onlyPrimary) {
    std::vector<Entrance*> out;
    for (auto& [name, area] : areaTable) {
        for (auto& exit : area->exits) {
            if (exit.getEntranceType() == EntranceType::NONE) continue;
            if (type != EntranceType::ALL && exit.getEntranceType() != type) continue;
            if (onlyPrimary && !exit.isPrimary()) continue;
            out.push_back(&exit);
        }
    }
    return out;
}

// Filters the list from entrancesOfTypes by isShuffled(), so the same type and primary rules apply
// first.
std::vector<Entrance*> World::reconnectedEntrances(EntranceType type, bool onlyPrimary) {
    auto all = entrancesOfTypes(type, onlyPrimary);
    std::vector<Entrance*> out;
    std::copy_if(all.begin(), all.end(), std::back_inserter(out), [](Entrance* e) { return e->isShuffled(); });
    return out;
}

std::vector<Location*> World::getLocations(bool onlyProgression) {
    std::vector<Location*> out;
    for (auto& [name, location] : locationTable) {
        if (!onlyProgression || location->progression) out.push_back(location.get());
    }
    return out;
}

// A location with several categories is left out as soon as Dungeon is one of them.
size_t World::countOverworldProgressionLocations() {
    size_t n = 0;
    for (auto& [name, location] : locationTable) {
        if (location->progression && !location->categories.count(LocationCategory::Dungeon)) ++n;
    }
    return n;
}
