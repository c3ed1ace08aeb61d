// One player's game world as logic: items, areas, locations, events, macros, dungeons,
// name texts, settings and item pools, loaded from the logic data files and set up from
// the player's settings, plus the playthrough and hints that generation adds later.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "logic/area.hpp"
#include "logic/dungeon.hpp"
#include "logic/hint.hpp"
#include "logic/item.hpp"
#include "logic/location.hpp"
#include "logic/plandomizer.hpp"
#include "logic/requirement.hpp"
#include "logic/text_translation.hpp"
#include "logic/services.hpp"

enum struct WorldLoadingError : uint32_t {
    NONE = 0,
    DUPLICATE_MACRO_NAME,
    MACRO_DOES_NOT_EXIST,
    GAME_ITEM_DOES_NOT_EXIST,
    AREA_DOES_NOT_EXIST,
    LOCATION_DOES_NOT_EXIST,
    AREA_MISSING_KEY,
    LOCATION_MISSING_KEY,
    LOCATION_MISSING_VAL,
    ITEM_MISSING_KEY,
    DUNGEON_MISSING_KEY,
    INVALID_LOCATION_CATEGORY,
    INVALID_MODIFICATION_TYPE,
    INVALID_OFFSET_VALUE,
    BAD_REQUIREMENT,
    PLANDOMIZER_ERROR,
    DUNGEON_HAS_NO_BOSS_LOCATION,
    NOT_ENOUGH_BOSS_LOCATIONS,
    INVALID_DUNGEON_NAME,
    DATA_FILE_ERROR,
};
std::string worldLoadingErrorName(WorldLoadingError error);

// A name the copy would show that the logic data lacks; what() names the file and the key.
struct MissingNameError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The reachability query of the required-dungeon choice: the empty, allowed locations the
// search reaches from the start of the given world (-1: all worlds) with the given items.
using ReachableLocationsFn = std::function<std::vector<Location*>(
    std::vector<class World>& worlds, const std::vector<Item>& items, const std::vector<Location*>& allowed,
    int worldToSearch, bool lastOption)>;

class World {
public:
    World() = default;
    World(World&&) = default;
    World& operator=(World&&) = default;
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Record and basic queries.
    void setWorldId(int32_t id) { worldId = id; }
    int32_t getWorldId() const { return worldId; }
    Settings& getSettings() { return settings; }
    const Settings& getSettings() const { return settings; }
    // The item of that name, or "Nothing" (logged) when the item data lacks it.
    Item getItem(const std::string& name);
    // The item data's item of that name, or nullptr when the data lacks it.
    const Item* findItem(const std::string& name) const;
    // Makes the run's cause of a name the item data lacks: the file, the item and what names it.
    void logMissingItem(const std::string& name, const std::string& namedBy) const;
    // Throws MissingNameError naming the world file and the location, which has no region to
    // name (or whose dungeon, when given, has no island).
    [[noreturn]] void throwNoRegion(const Location& location, const std::string& dungeon = {}) const;
    Area* getArea(const std::string& name);
    int getStartingHeartCount() const;
    void registerEvent(const std::string& name);
    static std::string lastLoadErrorText();
    // Throws MissingNameError when the area names file gives the region no such text.
    std::u16string areaDisplayText(const std::string& name, const std::string& language, Text::Type type,
                                   const Text::Color& color = Text::Color::NONE);
    bool isRequiredBossDefeat(EventId event);

    // Loading (the loaders stop at the first error and report it by value; the file loaders
    // return false after logging it as the run's cause).
    bool loadLogicFiles(const std::filesystem::path& worldFile, const std::filesystem::path& macrosFile,
                        const std::filesystem::path& locationDataFile, const std::filesystem::path& itemDataFile,
                        const std::filesystem::path& areaNamesFile);
    // Same, with the five files and dungeon_entrance_info.yaml taken from one logic folder.
    bool loadLogicFolder(const std::filesystem::path& logicFolder);
    WorldLoadingError readItemEntry(const YAML::Node& entry);
    WorldLoadingError readMacros(const YAML::Node& root);
    WorldLoadingError reparseMacro(const std::string& name);
    void ensureLocation(const std::string& name);
    WorldLoadingError readLocationEntry(const YAML::Node& entry);
    WorldLoadingError readAreaEntry(const YAML::Node& entry);
    WorldLoadingError parseLocationAccess(const std::string& locationName, const std::string& text,
                                          LocationAccess& access);
    WorldLoadingError parseExit(const std::string& connectedName, const std::string& text, Entrance& exit,
                                const std::string& parentName);
    WorldLoadingError readAreaNamesEntry(const YAML::Node& entry);
    WorldLoadingError readDungeonEntranceInfo();
    WorldLoadingError readDungeonEntranceInfo(const std::filesystem::path& file);

    // Exits.
    Entrance* getEntrance(const std::string& parentName, const std::string& connectedName);
    void removeEntrance(Entrance* exit);
    std::vector<Entrance*> entrancesOfTypes(EntranceType type, bool onlyPrimary = false);
    std::vector<Entrance*> reconnectedEntrances(EntranceType type, bool onlyPrimary = false);

    // Dungeons.
    Dungeon& getDungeon(const std::string& name);

    // Set-up from settings.
    void setSettings(const Settings& s);
    void addStartingConsumables();
    void pickRandomOptionValues();
    // Each dungeon has the items the pool takes from the item data (the run's cause names the
    // file and the item it lacks).
    WorldLoadingError checkDungeonItems() const;
    // poolNames and startingNames as the item pool builder gives them; junkItem draws one
    // junk item name for every starting item that the pool also holds.
    WorldLoadingError setItemPools(std::vector<std::string> poolNames, const std::vector<std::string>& startingNames,
                                   const std::function<std::string()>& junkItem);
    std::vector<Item> getItemPool() const { return itemPool; }
    std::vector<Item>& getItemPoolReference() { return itemPool; }
    std::vector<Item> getStartingItems() const { return startingItems; }
    std::vector<Location*> getLocations(bool onlyProgression = false);
    std::vector<Location*> getProgressionLocations() { return getLocations(true); }
    size_t countOverworldProgressionLocations();

    // Charts, progression, hint regions.
    // A missing chart macro or treasure location is reported instead of thrown.
    WorldLoadingError assignChartsToIslands();
    WorldLoadingError setChartForIsland(GameItem chart, uint8_t island);
    bool locationChartHasKind(Location* location, const std::string& kind);
    WorldLoadingError markProgressionLocations();
    WorldLoadingError assignHintRegions();

    WorldLoadingError applyPlandoItems(std::vector<World>& worlds);
    void flattenRequirements();
    WorldLoadingError chooseRequiredDungeons(std::vector<World>& worlds, const ReachableLocationsFn& reachable);

    std::unordered_map<std::string, size_t> macroNameMap;
    std::vector<Requirement> macros;
    std::unordered_map<std::string, std::string> macroStrings;
    std::map<std::string, Item> itemTable;
    std::map<std::string, std::unique_ptr<Area>> areaTable;
    std::map<std::string, std::unique_ptr<Location>> locationTable;
    std::map<GameItem, std::map<std::string, Text::Translation>> itemTranslations;
    std::map<std::string, std::map<std::string, Text::Translation>> areaTranslations;
    // The files the names came from, for a line that says which one lacks a name.
    std::filesystem::path worldFile = "logic/world.yaml";
    std::filesystem::path areaNamesFile = "logic/area_names.yaml";
    std::filesystem::path locationDataFile = "logic/location_data.yaml";
    std::filesystem::path itemDataFile = "logic/item_data.yaml";
    std::filesystem::path macrosFile = "logic/macros.yaml";
    std::unordered_map<std::string, EventId> eventMap;
    std::unordered_map<EventId, std::string> reverseEventMap;
    std::map<std::string, Dungeon> dungeons;
    std::vector<Location*> bossLocations;
    std::list<Location*> goalLocations;
    std::map<std::string, std::unordered_set<Location*>> hintRegionLocations;
    std::list<Hint> boatCompanionHints;
    std::list<Hint> boatCompanionFinalAreaHints;
    std::list<Hint> bowHintGiverHints;
    std::map<Location*, std::list<Hint>, LocationOrder> hintGiverHints;
    Hint fixedPlaceHint;
    std::list<std::list<Location*>> playthroughSpheres;
    std::list<std::list<Entrance*>> entranceSpheres;
    std::list<std::list<EventId>> eventSpheres;
    std::map<uint8_t, GameItem> chartForIsland;
    Settings originalSettings;
    uint8_t startingIslandRoomIndex = 44;
    Plandomizer plandomizer;
    Settings settings;
    std::vector<Item> itemPool;
    std::vector<Item> startingItems;
    int32_t worldId = -1;
    // The tables' areas and locations in table order, so that every search clears their
    // flags from two arrays instead of walking two trees; rebuilt by the first search after
    // a table changed size, and emptied where loading replaces an entry.
    std::vector<Area*> areaList;
    std::vector<Location*> locationList;

private:
    bool loadLogicFilesFrom(const std::filesystem::path& worldFile, const std::filesystem::path& macrosFile,
                            const std::filesystem::path& locationDataFile, const std::filesystem::path& itemDataFile,
                            const std::filesystem::path& areaNamesFile,
                            const std::filesystem::path& dungeonEntranceInfoFile);
};
