// Reading the logic data files into a World: items, macros, locations, area names and
// dungeon entrance info, and the order in which loadLogicFiles reads them all.
#include <functional>
#include <vector>

#include "logic/vocabulary.hpp"
#include "logic/world.hpp"
#include "logic/world_internal.hpp"
#include "platform/utf8_path.h"
#include "utility/string.h"
#include "utility/yaml.h"

using namespace logic_detail;

namespace {

// Shared by all worlds in the process and not reset in this source, so sort priorities keep rising
// from world to world. If a first world reads 300 location entries, they get 0 to 299 and the next
// world's first entry gets 300.
uint32_t locationSortCounter = 0;

// World ids count from 0 while messages count from 1, so id 0 is shown as "1". A world whose id is
// still the default -1 is shown as "0".
std::string worldNumber(const World& world) { return std::to_string(world.getWorldId() + 1); }

// Macro references form a graph; a cycle would make evaluation and flattening recurse
// forever. Gives the first macro, in file order, from which a cycle is found.
bool findMacroCycle(const World& world, std::string& cycleName) {
    // One mark per macro index: 0 is not visited yet, 1 is on the path being walked now, 2 is
    // finished with no cycle below it. Meeting a 1 again means the path has come back to itself,
    // while a 2 lets shared macros be walked only once.
    std::vector<int> mark(world.macros.size(), 0);
    // Declared before visitMacro because the two functions call each other; it is assigned below,
    // before the first call.
    std::function<bool(const Requirement&)> visitTree;
    std::function<bool(size_t)> visitMacro = [&](size_t index) {
        if (mark[index] == 2) return false;
        if (mark[index] == 1) return true;
        mark[index] = 1;
        if (visitTree(world.macros[index])) return true;
        mark[index] = 2;
        return false;
    };
    visitTree = [&](const Requirement& req) {
        if (req.type == RequirementType::MACRO) return visitMacro(std::get<uint64_t>(req.args[0]));
        // Only AND and OR are searched for nested requirements here. Any other type except MACRO
        // ends the walk, so a new requirement type that holds further requirements has to be added
        // to this test, or cycles through it go unseen.
        if (req.type == RequirementType::AND || req.type == RequirementType::OR) {
            for (const auto& a : req.args) {
                if (visitTree(std::get<Requirement>(a))) return true;
            }
        }
        return false;
    };
    // Turns the name-to-index map around. macroNameMap is a hash map, so walking it directly would
    // make the reported macro depend on hash order.
    std::vector<std::string> names(world.macros.size());
    for (const auto& [name, index] : world.macroNameMap) names[index] = name;
    for (size_t index = 0; index < names.size(); ++index) {
        if (visitMacro(index)) {
            // The name is that of the macro where the walk began, which need not be part of the
            // cycle itself. If macro 0 refers to macro 1 and macro 1 refers to itself, macro 0 is
            // reported.
            cycleName = names[index];
            return true;
        }
    }
    return false;
}

}  // namespace

// Fills itemTable, itemTranslations and, for dungeon items, the dungeons table from one entry. A
// second entry with the same English name replaces the first in itemTable. An error return does
// not undo what the entry has stored so far.
WorldLoadingError World::readItemEntry(const YAML::Node& entry) {
    // Follows the key being read, so that the handler at the end can name it when a conversion
    // throws. It has to be updated before each read of a different key.
    std::string key = "Names";
    try {
        for (const char* required : {"Names", "Game Item Id"}) {
            if (!entry[required]) {
                loadErrorText() << "Unable to find key: " << inQuotes(required);
                return WorldLoadingError::ITEM_MISSING_KEY;
            }
        }
        const std::string englishName = entry["Names"]["English"].as<std::string>();
        key = "Game Item Id";
        const auto id = static_cast<GameItem>(entry["Game Item Id"].as<uint8_t>());
        itemTable[englishName] = Item(id, this);
        Item& item = itemTable[englishName];
        for (const std::string& language : supportedLanguageNames()) {
            key = "Names";
            // The language is looked up without a check: a missing translation makes the
            // conversion throw, so a name block has to list every supported language.
            item.setName(language, Text::Type::STANDARD, entry["Names"][language].as<std::string>());
            key = "Pretty Names";
            if (entry["Pretty Names"]) {
                item.setName(language, Text::Type::PRETTY, entry["Pretty Names"][language].as<std::string>());
            } else {
                // The fallbacks form a chain, so the order standard, pretty, cryptic matters. An
                // entry with neither "Pretty Names" nor "Cryptic Names" ends with its standard
                // name in all three; one with only "Pretty Names" uses that as its cryptic name
                // too.
                item.setName(language, Text::Type::PRETTY, item.getUTF8Name(language, Text::Type::STANDARD));
            }
            key = "Cryptic Names";
            if (entry["Cryptic Names"]) {
                item.setName(language, Text::Type::CRYPTIC, entry["Cryptic Names"][language].as<std::string>());
            } else {
                item.setName(language, Text::Type::CRYPTIC, item.getUTF8Name(language, Text::Type::PRETTY));
            }
            key = "Gender";
            if (entry["Gender"]) {
                // Gender and plurality are stored by item id, not by name, so entries that share
                // an id also share these values and the later one wins.
                itemTranslations[id][language].gender = Text::nameToGender(entry["Gender"][language].as<std::string>());
            }
            key = "Plurality";
            if (entry["Plurality"]) {
                itemTranslations[id][language].plurality = Text::isPlural(entry["Plurality"][language].as<std::string>())
                                                                ? Text::PLURAL
                                                                : Text::SINGULAR;
            }
        }
        // Pairs an entry key with the Dungeon member it fills, so that one loop serves all four
        // kinds of dungeon item.
        struct DungeonKey {
            const char* key;
            Item Dungeon::*member;
        };
        static constexpr DungeonKey dungeonKeys[] = {{"Small Key Dungeon", &Dungeon::smallKey},
                                                     {"Big Key Dungeon", &Dungeon::bigKey},
                                                     {"Map Dungeon", &Dungeon::map},
                                                     {"Compass Dungeon", &Dungeon::compass}};
        for (const auto& dk : dungeonKeys) {
            if (!entry[dk.key]) continue;
            key = dk.key;
            const std::string dungeonName = entry[dk.key].as<std::string>();
            // Checked before the lookup below, because operator[] on dungeons would otherwise
            // create a dungeon under the unknown name.
            if (!isDungeonName(dungeonName)) {
                logError("Unrecognized dungeon name: " + inQuotes(dungeonName));
                LOG_WORLD_ERROR(WorldLoadingError::INVALID_DUNGEON_NAME);
                return WorldLoadingError::INVALID_DUNGEON_NAME;
            }
            // Copies the item, so this comes after the language loop, when its names have been
            // set. The first item that mentions a dungeon also creates its record.
            dungeons[dungeonName].*dk.member = item;
            // Small keys need a number as well as an item, so "Small Key Count" becomes a required
            // key as soon as "Small Key Dungeon" is present.
            if (dk.member == &Dungeon::smallKey) {
                if (!entry["Small Key Count"]) {
                    loadErrorText() << "Unable to find key: " << inQuotes("Small Key Count");
                    return WorldLoadingError::ITEM_MISSING_KEY;
                }
                key = "Small Key Count";
                dungeons[dungeonName].keyCount = entry["Small Key Count"].as<int>();
            }
        }
        return WorldLoadingError::NONE;
    } catch (const std::exception& e) {
        loadErrorText() << "Malformed value for key " << inQuotes(key) << " in item_data.yaml: " << e.what();
        return WorldLoadingError::ITEM_MISSING_KEY;
    }
}

// Works in two passes: every name gets its index first, then the texts are parsed, so a macro may
// refer to one defined later in the file. Indices start at 0 and names already in macroNameMap
// count as duplicates, so a world reads its macros once. A root that is not a map gives no macros
// and no error.
WorldLoadingError World::readMacros(const YAML::Node& root) {
    try {
        size_t counter = 0;
        // The file's own order, so macro indices and event ids never depend on hashing.
        std::vector<std::string> order;
        if (root.IsMap()) {
            for (const auto& macro : root) {
                const std::string name = macro.first.as<std::string>();
                if (macroNameMap.count(name)) {
                    loadErrorText() << "Macro of name " << name << " has been redefined";
                    return WorldLoadingError::DUPLICATE_MACRO_NAME;
                }
                macroStrings[name] = macro.second.as<std::string>();
                macroNameMap[name] = counter++;
                order.push_back(name);
            }
        }
        // All slots exist before the first text is parsed, so every index given out above is valid
        // while requirements are being built.
        macros.resize(counter);
        for (const auto& name : order) {
            if (parseRequirementText(macroStrings[name], macros[macroNameMap[name]], *this) != 0) {
                loadErrorText() << " | Encountered parsing macro of name " << name;
                return WorldLoadingError::BAD_REQUIREMENT;
            }
        }
        std::string cycleName;
        // Has to wait until every macro is parsed: the search follows indices into macros, and a
        // slot still empty would hide a cycle that runs through it.
        if (findMacroCycle(*this, cycleName)) {
            loadErrorText() << " | Macro of name " << cycleName << " leads to a cycle of macros";
            return WorldLoadingError::BAD_REQUIREMENT;
        }
        return WorldLoadingError::NONE;
    } catch (const std::exception& e) {
        loadErrorText() << "Malformed macro in macros.yaml: " << e.what();
        return WorldLoadingError::BAD_REQUIREMENT;
    }
}

// Parses the current text in macroStrings again into the macro's existing slot. The index stays
// the same, so requirements that refer to this macro by index see the new tree. The cycle search
// is not repeated here, so the new text must not lead back to this macro.
WorldLoadingError World::reparseMacro(const std::string& name) {
    const auto text = macroStrings.find(name);
    if (text == macroStrings.end()) {
        ErrorLog::getInstance().logCause("The logic file " + Utility::Str::quotedPath(macrosFile) +
                                         " has no macro " + Utility::Str::quoted(name));
        return WorldLoadingError::MACRO_DOES_NOT_EXIST;
    }
    Requirement& slot = macros[macroNameMap.at(name)];
    // Starts from an empty requirement so that nothing of the old tree can remain in the new one.
    slot = Requirement{};
    if (parseRequirementText(text->second, slot, *this) != 0) {
        loadErrorText() << " | Encountered reparsing macro of name " << name;
        return WorldLoadingError::BAD_REQUIREMENT;
    }
    return WorldLoadingError::NONE;
}

// Lets an entry refer to a location whose own entry comes later. An existing object is kept, never
// replaced, so pointers already taken to it stay valid when its entry is read. A new name changes
// the table's size, which is what tells the search to rebuild locationList.
void World::ensureLocation(const std::string& name) {
    if (!locationTable.count(name)) locationTable.emplace(name, std::make_unique<Location>());
}

// Fills the location in place, since an earlier entry may already have created it and hold a
// pointer to it. A read that throws becomes LOCATION_MISSING_KEY with the current key named, which
// also covers required keys that have no check of their own, such as "Type", "Original Item" and
// "Hint Priority".
WorldLoadingError World::readLocationEntry(const YAML::Node& entry) {
    std::string key = "Names";
    try {
        if (!entry["Names"]) {
            loadErrorText() << "Unable to find key: " << inQuotes("Names");
            return WorldLoadingError::LOCATION_MISSING_KEY;
        }
        const std::string name = entry["Names"]["English"].as<std::string>();
        ensureLocation(name);
        Location& location = *locationTable[name];
        // The priority follows the order of the entries, not the order in which objects were
        // created. If the first entry names the fifth as a dependent location, that object is
        // created at once but still gets priority 4 when its own entry is read, counting from 0.
        location.sortPriority = static_cast<int32_t>(locationSortCounter++);
        location.world = this;
        location.isPlandomized = false;
        // The categories are collected with insert, so any left from an earlier reading of this
        // location would otherwise stay in the set.
        location.categories.clear();
        for (const std::string& language : supportedLanguageNames()) {
            location.names[language] = entry["Names"][language].as<std::string>();
        }
        const std::string prefix = "Error processing location " + name + " in world " + worldNumber(*this) + ": ";

        key = "Category";
        // A missing "Category", or one that is not a list, leaves the location without categories
        // and is no error; an unknown word inside the list stops the load.
        if (entry["Category"] && entry["Category"].IsSequence()) {
            for (const auto& word : entry["Category"]) {
                const std::string text = word.as<std::string>();
                const LocationCategory category = nameToLocationCategory(text);
                if (category == LocationCategory::INVALID) {
                    loadErrorText() << "Encountered unknown location category " << inQuotes(text)
                                    << " while parsing location " << name << " in world " << worldNumber(*this);
                    return WorldLoadingError::INVALID_LOCATION_CATEGORY;
                }
                location.categories.insert(category);
            }
        }

        key = "Type";
        const std::string typeWord = entry["Type"].as<std::string>();
        // The type word picks the class of the modification object, which is then handed the whole
        // entry to take its own arguments from. A new type needs a case here as well as its word
        // in nameToModificationType.
        switch (nameToModificationType(typeWord)) {
        case ModificationType::INVALID:
            loadErrorText() << prefix << "Modificaiton Type " << inQuotes(typeWord) << " Does Not Exist";
            return WorldLoadingError::INVALID_MODIFICATION_TYPE;
        case ModificationType::Chest: location.modification = std::make_unique<ModifyChest>(); break;
        case ModificationType::Actor: location.modification = std::make_unique<ModifyActor>(); break;
        case ModificationType::SCOB: location.modification = std::make_unique<ModifySCOB>(); break;
        case ModificationType::Event: location.modification = std::make_unique<ModifyEvent>(); break;
        case ModificationType::RPX: location.modification = std::make_unique<ModifyRPX>(); break;
        case ModificationType::Custom_Symbol: location.modification = std::make_unique<ModifySymbol>(); break;
        case ModificationType::Boss: location.modification = std::make_unique<ModifyBoss>(); break;
        case ModificationType::DoNothing: break;
        }
        key = "modification arguments";
        switch (location.modification->loadArgs(entry)) {
        case ModificationError::NONE: break;
        case ModificationError::MISSING_KEY:
            loadErrorText() << prefix << "Location Key Does Not Exist";
            return WorldLoadingError::LOCATION_MISSING_KEY;
        case ModificationError::INVALID_OFFSET:
            loadErrorText() << prefix << "Invalid Location Offset";
            return WorldLoadingError::INVALID_OFFSET_VALUE;
        case ModificationError::MISSING_VALUE:
            loadErrorText() << prefix << "Location Value Does Not Exist";
            return WorldLoadingError::LOCATION_MISSING_VAL;
        default:
            loadErrorText() << prefix << "Encountered Unknown Error";
            return static_cast<WorldLoadingError>(20);
        }

        key = "Original Item";
        const std::string itemName = entry["Original Item"].as<std::string>();
        // For an unknown name operator[] adds a default Item to the table, and the test for
        // INVALID below is what notices it. This is why the item data has to be read before the
        // locations.
        location.originalItem = itemTable[itemName];
        if (location.originalItem.getGameItemId() == GameItem::INVALID) {
            loadErrorText() << prefix << "Item of name " << itemName << " Does Not Exist.";
            LOG_WORLD_ERROR(WorldLoadingError::GAME_ITEM_DOES_NOT_EXIST);
            return WorldLoadingError::GAME_ITEM_DOES_NOT_EXIST;
        }
        key = "Hint Priority";
        location.hintPriority = entry["Hint Priority"].as<std::string>();
        // The presence of the key alone marks a boss location; its value is not read, so writing
        // false there has the same effect as true.
        if (entry["Boss Location"]) {
            location.isBossLocation = true;
            bossLocations.push_back(&location);
        }
        key = "Stage ID";
        if (entry["Stage ID"]) location.stageId = entry["Stage ID"].as<uint8_t>();
        key = "Goal Names";
        if (entry["Goal Names"]) {
            for (const std::string& language : supportedLanguageNames()) {
                location.goalNames[language] = entry["Goal Names"][language].as<std::string>();
            }
        }
        key = "Outside Dependent Locations";
        if (entry["Outside Dependent Locations"]) {
            for (const auto& dep : entry["Outside Dependent Locations"]) {
                const std::string depName = dep.as<std::string>();
                ensureLocation(depName);
                // A plain pointer into locationTable, which owns the object. It stays valid as the
                // table grows, because the table holds each location through a unique_ptr.
                location.outsideDependentLocations.push_back(locationTable[depName].get());
            }
        }
        key = "Message Label";
        if (entry["Message Label"]) location.messageLabel = entry["Message Label"].as<std::string>();
        key = "Tracker Data";
        if (const YAML::Node tracker = entry["Tracker Data"]) {
            if (const YAML::Node note = tracker["Note"]) {
                // A note that is a list or a map becomes an empty text instead of throwing, so
                // tracker data of that shape does not stop the load. The note areas below are
                // treated the same way.
                location.trackerNote = note.IsScalar() || note.IsNull() ? note.as<std::string>() : std::string();
            }
            if (const YAML::Node areas = tracker["Note Areas"]) {
                for (const auto& a : areas) {
                    location.trackerNoteAreas.insert(a.IsScalar() || a.IsNull() ? a.as<std::string>() : std::string());
                }
            }
        }
        return WorldLoadingError::NONE;
    } catch (const std::exception& e) {
        loadErrorText() << "Malformed value for key " << inQuotes(key) << " in location_data.yaml: " << e.what();
        return WorldLoadingError::LOCATION_MISSING_KEY;
    }
}

// Adds texts to regions that areaTranslations already holds and never adds a region, so it has to
// run after the areas have been read. The lookup uses find because operator[] would silently
// create the unknown name.
WorldLoadingError World::readAreaNamesEntry(const YAML::Node& entry) {
    std::string key = "Names";
    try {
        if (!entry["Names"]) {
            loadErrorText() << "Unable to find key: " << inQuotes("Names");
            return WorldLoadingError::AREA_MISSING_KEY;
        }
        const std::string name = entry["Names"]["English"].as<std::string>();
        const auto it = areaTranslations.find(name);
        if (it == areaTranslations.end()) {
            loadErrorText() << "Area " << inQuotes(name) << " is not a defined hint region";
            LOG_WORLD_ERROR(WorldLoadingError::AREA_DOES_NOT_EXIST);
            return WorldLoadingError::AREA_DOES_NOT_EXIST;
        }
        for (const std::string& language : supportedLanguageNames()) {
            auto& names = it->second[language].names;
            key = "Names";
            names[Text::Type::STANDARD] = entry["Names"][language].as<std::string>();
            key = "Pretty Names";
            // Falls back in the same way as item names: pretty to standard, then cryptic to
            // pretty. The standard name therefore has to be stored first in each round.
            names[Text::Type::PRETTY] = entry["Pretty Names"] ? entry["Pretty Names"][language].as<std::string>()
                                                              : names[Text::Type::STANDARD];
            key = "Cryptic Names";
            names[Text::Type::CRYPTIC] = entry["Cryptic Names"] ? entry["Cryptic Names"][language].as<std::string>()
                                                                : names[Text::Type::PRETTY];
        }
        return WorldLoadingError::NONE;
    } catch (const std::exception& e) {
        loadErrorText() << "Malformed value for key " << inQuotes(key) << " in area_names.yaml: " << e.what();
        return WorldLoadingError::AREA_MISSING_KEY;
    }
}

// Takes the file from the program's data folder, whatever paths the other logic files were loaded
// from.
WorldLoadingError World::readDungeonEntranceInfo() {
    return readDungeonEntranceInfo(Utility::getDataPath() / "logic" / "dungeon_entrance_info.yaml");
}

// Stores for each dungeon the stage, room and spawn of its save warp and of its warp exit. The
// first bad entry ends the reading; dungeons read before it keep their new values.
WorldLoadingError World::readDungeonEntranceInfo(const std::filesystem::path& file) {
    YAML::Node root;
    if (!loadYaml(root, file)) {
        logError("Could not load dungeon_entrance_info.yaml");
        return WorldLoadingError::DATA_FILE_ERROR;
    }
    std::string key = "Savewarp";
    try {
        const std::string warpKey(Vocabulary::warpExitKey);
        for (const auto& item : root) {
            Dungeon& dungeon = getDungeon(item.first.as<std::string>());
            const YAML::Node info = item.second;
            const YAML::Node savewarp = info["Savewarp"];
            const YAML::Node warpExit = info[warpKey];
            // Records the missing key and hands back the error code, so that each check below can
            // report and return in one statement.
            auto missing = [](const std::string& k) {
                loadErrorText() << "Unable to find key: " << inQuotes(k);
                return WorldLoadingError::DUNGEON_MISSING_KEY;
            };
            if (!savewarp) return missing("Savewarp");
            if (!warpExit) return missing(warpKey);
            // Both sets of keys are checked before anything is assigned, so an entry that lacks
            // one leaves its dungeon's warp fields as they were.
            for (const char* k : {"stage", "room", "spawn"}) {
                if (!savewarp[k]) return missing(k);
            }
            for (const char* k : {"stage", "room", "spawn"}) {
                if (!warpExit[k]) return missing(k);
            }
            key = "Savewarp";
            dungeon.savewarpStage = savewarp["stage"].as<std::string>();
            dungeon.savewarpRoom = savewarp["room"].as<uint8_t>();
            dungeon.savewarpSpawn = savewarp["spawn"].as<uint8_t>();
            key = warpKey;
            dungeon.warpExitStage = warpExit["stage"].as<std::string>();
            dungeon.warpExitRoom = warpExit["room"].as<uint8_t>();
            dungeon.warpExitSpawn = warpExit["spawn"].as<uint8_t>();
        }
    } catch (const std::exception& e) {
        loadErrorText() << "Malformed value for key " << inQuotes(key) << " in dungeon_entrance_info.yaml: " << e.what();
        return WorldLoadingError::DUNGEON_MISSING_KEY;
    }
    return WorldLoadingError::NONE;
}

// Only five paths come from the caller; the dungeon entrance info is read from the program's data
// folder. loadLogicFolder is the way to take all six from one place.
bool World::loadLogicFiles(const std::filesystem::path& worldFile, const std::filesystem::path& macrosFile,
                           const std::filesystem::path& locationDataFile, const std::filesystem::path& itemDataFile,
                           const std::filesystem::path& areaNamesFile) {
    return loadLogicFilesFrom(worldFile, macrosFile, locationDataFile, itemDataFile, areaNamesFile,
                              Utility::getDataPath() / "logic" / "dungeon_entrance_info.yaml");
}

bool World::loadLogicFolder(const std::filesystem::path& folder) {
    return loadLogicFilesFrom(folder / "world.yaml", folder / "macros.yaml", folder / "location_data.yaml",
                              folder / "item_data.yaml", folder / "area_names.yaml",
                              folder / "dungeon_entrance_info.yaml");
}

namespace {

// The files one world is read from.
struct LogicFiles {
    std::filesystem::path world, macros, locationData, itemData, areaNames, dungeonEntranceInfo;
};

// Each failure is the run's cause, naming the file (and the line or key where there is one).
bool loadFile(YAML::Node& node, const std::filesystem::path& path) {
    std::string why;
    if (LoadYAML(node, path, false, &why)) return true;
    logError("Could not load " + ks::platform::path_utf8(path));
    ErrorLog::getInstance().logCause("The logic file " + Utility::Str::quotedPath(path) + " " + why, false);
    return false;
}

// The loader's two lines come first (the last messages a run shows keep them); the cause
// after them names the file, and `also` the file that may lack what this one names.
bool failLoading(const std::filesystem::path& file, const std::string& line, const std::string& also = {}) {
    // Returns false in every case, so that a reader can log and give up in one return statement.
    // The detail is whatever the failing step wrote to the load-error text, so that text has to be
    // written before this call.
    logError(line);
    const std::string detail = World::lastLoadErrorText();
    logError(detail);
    ErrorLog::getInstance().logCause("The logic file " + Utility::Str::quotedPath(file) + " could not be used: " + line +
                                         (detail.empty() ? "" : " (" + Utility::Str::escaped(detail) + ")") + also,
                                     false);
    return false;
}

// Builds a tail for the cause line that points at a second file. With "an item that" it yields ";
// an item that", the quoted path and "lacks".
std::string lacking(const char* what, const std::filesystem::path& file) {
    return "; " + std::string(what) + " " + Utility::Str::quotedPath(file) + " lacks";
}

// A requirement naming what neither the item data nor the macros define: either may be cut short.
std::string unknownName(WorldLoadingError err, const LogicFiles& files) {
    // A macro cycle is also reported as BAD_REQUIREMENT but names no unknown symbol; the second
    // test keeps the hint about incomplete files out of that message.
    if (err != WorldLoadingError::BAD_REQUIREMENT || unrecognizedSymbol().empty()) return std::string();
    return "; " + unrecognizedSymbolCause(files.itemData, files.macros);
}

// A root of the wrong shape (a map where a list belongs) is reported like a bad entry.
std::vector<YAML::Node> entries(const YAML::Node& root) {
    std::vector<YAML::Node> out;
    if (root.IsSequence()) {
        for (const auto& e : root) out.push_back(e);
    } else if (!root.IsNull() && root.IsDefined()) {
        out.push_back(root);
    }
    return out;
}

bool readItems(World& world, const LogicFiles& files) {
    YAML::Node root;
    if (!loadFile(root, files.itemData)) return false;
    for (const auto& entry : entries(root)) {
        const auto err = world.readItemEntry(entry);
        if (err != WorldLoadingError::NONE)
            return failLoading(files.itemData, "Got error loading item: " + worldLoadingErrorName(err));
    }
    return true;
}

// Every area is named before any is read, so exits may lead to areas later in the file.
bool declareAreas(World& world, const LogicFiles& files, std::vector<YAML::Node>& areaEntries) {
    YAML::Node root;
    if (!loadFile(root, files.world)) return false;
    // The entries outlive root: YAML nodes are handles that share the parsed document, so it stays
    // in memory as long as one of them does.
    areaEntries = entries(root);
    for (const auto& entry : areaEntries) {
        std::string name;
        try {
            name = entry["Name"].as<std::string>();
        } catch (const std::exception& e) {
            loadErrorText() << "Malformed value for key " << inQuotes("Name") << " in world.yaml: " << e.what();
            return failLoading(files.world, "Got error loading area for world " + worldNumber(world) + ": " +
                                                worldLoadingErrorName(WorldLoadingError::AREA_MISSING_KEY));
        }
        auto area = std::make_unique<Area>();
        area->name = name;
        world.areaTable[name] = std::move(area);
        // A repeated name destroys the earlier Area but leaves the table's size unchanged, so the
        // size check would not notice it and areaList would keep a dangling pointer. Clearing the
        // list forces a rebuild.
        world.areaList.clear();
    }
    return true;
}

bool readMacroFile(World& world, const LogicFiles& files) {
    YAML::Node root;
    if (!loadFile(root, files.macros)) return false;
    if (const auto err = world.readMacros(root); err != WorldLoadingError::NONE) {
        return failLoading(files.macros,
                           "Got error loading macros for world " + worldNumber(world) + ": " + worldLoadingErrorName(err),
                           unknownName(err, files));
    }
    return true;
}

bool readLocations(World& world, const LogicFiles& files) {
    YAML::Node root;
    if (!loadFile(root, files.locationData)) return false;
    for (const auto& entry : entries(root)) {
        const auto err = world.readLocationEntry(entry);
        // Only an unknown item gets the extra hint, because there the fault may lie in the item
        // data and not in the file being read.
        if (err != WorldLoadingError::NONE)
            return failLoading(files.locationData, "Got error loading location: " + worldLoadingErrorName(err),
                               err == WorldLoadingError::GAME_ITEM_DOES_NOT_EXIST ? lacking("an item that", files.itemData)
                                                                                  : std::string());
    }
    return true;
}

// Second pass over the world file's entries, after all areas have been declared and all locations
// read. An unknown location points to the location data, and an unknown name in a requirement to
// the item data or the macros.
bool readAreas(World& world, const LogicFiles& files, const std::vector<YAML::Node>& areaEntries) {
    const std::string failed = "Got error loading area for world " + worldNumber(world) + ": ";
    for (const auto& entry : areaEntries) {
        const auto err = world.readAreaEntry(entry);
        if (err != WorldLoadingError::NONE) {
            return failLoading(files.world, failed + worldLoadingErrorName(err),
                               err == WorldLoadingError::LOCATION_DOES_NOT_EXIST
                                   ? lacking("a location that", files.locationData)
                                   : unknownName(err, files));
        }
    }
    // Both searches start in the root area; a world without one cannot be used.
    if (!world.areaTable.count(std::string(Vocabulary::rootArea))) {
        loadErrorText() << "Area of name " << inQuotes(std::string(Vocabulary::rootArea)) << " is not defined!";
        return failLoading(files.world, failed + worldLoadingErrorName(WorldLoadingError::AREA_DOES_NOT_EXIST));
    }
    return true;
}

// An area name that is no hint region may be an extra entry here or a region world.yaml lost.
bool readAreaNames(World& world, const LogicFiles& files) {
    YAML::Node root;
    if (!loadFile(root, files.areaNames)) return false;
    for (const auto& entry : entries(root)) {
        const auto err = world.readAreaNamesEntry(entry);
        if (err != WorldLoadingError::NONE) {
            return failLoading(files.areaNames, "Got error loading area translations: " + worldLoadingErrorName(err),
                               err == WorldLoadingError::AREA_DOES_NOT_EXIST
                                   ? lacking("a hint region that", files.world)
                                   : std::string());
        }
    }
    return true;
}

// Runs once every area is complete, since it needs the dungeon of the area on each exit's far
// side. It also finds each dungeon's way in: an exit that leaves an area outside any dungeon and
// leads to the dungeon's starting area.
void connectExits(World& world) {
    for (auto& [name, area] : world.areaTable) {
        for (auto& exit : area->exits) {
            Area* connected = exit.getConnectedArea();
            exit.connect(connected);
            exit.setOriginalName();
            // Exits between two dungeon areas are left out, and so are exits with no connected
            // area. If several exits qualify for one dungeon, the last one wins, with areas taken
            // in name order.
            if (area->dungeon.empty() && connected != nullptr && !connected->dungeon.empty()) {
                Dungeon& dungeon = world.dungeons[connected->dungeon];
                // Points at the Entrance held in the area's own exits, so it is valid only while
                // that element stays in place.
                if (dungeon.startingArea == connected) dungeon.startingEntrance = &exit;
            }
        }
    }
}

bool readEntranceInfo(World& world, const LogicFiles& files) {
    if (const auto err = world.readDungeonEntranceInfo(files.dungeonEntranceInfo); err != WorldLoadingError::NONE) {
        return failLoading(files.dungeonEntranceInfo, "Got error loading dungeon exit info: " + worldLoadingErrorName(err));
    }
    return true;
}

}  // namespace

// Reads the files in the order their contents depend on each other and stops at the first failure,
// leaving the world partly filled. Locations look up items, areas refer to locations, and area
// names need the regions known from the areas. Only then are the exits joined, and the dungeon
// entrance info comes last.
bool World::loadLogicFilesFrom(const std::filesystem::path& worldFile, const std::filesystem::path& macrosFile,
                               const std::filesystem::path& locationDataFile,
                               const std::filesystem::path& itemDataFile, const std::filesystem::path& areaNamesFile,
                               const std::filesystem::path& dungeonEntranceInfoFile) {
    const LogicFiles files{worldFile, macrosFile, locationDataFile, itemDataFile, areaNamesFile, dungeonEntranceInfoFile};
    // Kept before any reading starts, so that messages written during or after the load, such as
    // the one in reparseMacro, name the files really used and not the defaults.
    this->worldFile = worldFile;
    this->areaNamesFile = areaNamesFile;
    this->locationDataFile = locationDataFile;
    this->itemDataFile = itemDataFile;
    this->macrosFile = macrosFile;
    // This text is shared by the whole process; a symbol left from an earlier load would otherwise
    // be blamed for a failure in this one.
    unrecognizedSymbol().clear();

    // Items and area names first: macros and requirements refer to both.
    std::vector<YAML::Node> areaEntries;
    // The || chain is what enforces the order: each reader runs only if all those before it
    // succeeded. The failing reader has already logged the cause, so nothing is added here.
    if (!readItems(*this, files) || !declareAreas(*this, files, areaEntries) || !readMacroFile(*this, files) ||
        !readLocations(*this, files) || !readAreas(*this, files, areaEntries) || !readAreaNames(*this, files)) {
        return false;
    }
    connectExits(*this);
    return readEntranceInfo(*this, files);
}
