/*
 * Builds the spoiler log as text in memory and then hands it to writeLogFile in one piece. The
 * format functions each turn one location, entrance or hint into a string, and writeSpoilerLog
 * lays these out section by section, measuring the widest name first so that columns line up. The
 * playthrough sections read the spheres held by the first world, so a GENERATE_PLAYTHROUGH search
 * has to run beforehand for them to have content. Writing is not free of side effects: the
 * location spheres are left sorted, and missing chart entries are added to the worlds.
 */
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <sstream>
#include <map>

#include "logic/game_item.hpp"
#include "logic/islands.hpp"
#include "logic/logs.hpp"
#include "logic/services.hpp"
#include "logic/vocabulary.hpp"
#include "platform/utf8_path.h"
#include "seedgen/global_config.h"
#include "utility/console.h"
#include "utility/file.h"
#include "utility/program_time.h"
#include "utility/version.h"

namespace {

// Cast to LocationCategory below; locations in this category are left out of the "All Locations"
// section and of its width.
constexpr uint32_t kHintGiverCategory = 29;
// Headings of the named hint sources.
constexpr const char* kBoatCompanionLabel = "    Sailing Companion:";
constexpr const char* kBoatSwordLabel = "    Sailing Companion (Blade):";
constexpr const char* kFairyLabel = "    Great Fairy:";
constexpr const char* kBowHintLabel = "    Archery Master:";

// World ids count from 0 but are shown from 1, so id 0 gives " [W1]". A single world gets no tag.
std::string worldTag(int worldId, const std::vector<World>& worlds) {
    return worlds.size() > 1 ? " [W" + std::to_string(worldId + 1) + "]" : std::string();
}

// Fills a name up to the column width; the min keeps the unsigned subtraction from wrapping when
// the name is longer. Ids below 9 show one digit and get one more space: with width 20 and a name
// of 12, id 0 gets 9 spaces and id 9, shown as W10, gets 8, so the columns meet.
std::string pad(size_t width, size_t nameLength, int worldId) {
    const size_t length = width - std::min(width, nameLength) + (worldId < 9 ? 1 : 0);
    return std::string(length, ' ');
}

// Dereferences hint.location, so callers test it for null first.
std::string pathSuffix(const Hint& hint) {
    return " (" + hint.location->currentItem.getName() + " at " + hint.location->getName() + ")";
}

// Searches from the start after each removal, so a sequence formed by the joined ends is removed
// as well. The sequence must not be empty: it would be found at 0 each time and the loop would not
// end.
std::u16string removeAll(std::u16string text, const std::u16string& sequence) {
    for (auto at = text.find(sequence); at != std::u16string::npos; at = text.find(sequence)) text.erase(at, sequence.size());
    return text;
}

}  // namespace

namespace {
std::atomic<LogWriter> g_logWriter{nullptr};
}  // namespace

void setLogWriter(LogWriter writer) { g_logWriter.store(writer); }

// Uses the writer set through setLogWriter, or the replacing file write when none is set. A writer
// must return 0 for success, since writeSpoilerLog takes any other value as a failure.
int writeLogFile(const std::filesystem::path& path, std::string_view bytes) {
    if (const LogWriter writer = g_logWriter.load()) return writer(path, bytes);
    return Utility::replaceFile(path, bytes);
}

// A filesystem error is reported as an empty path with its text in error, so callers test the
// path; on success error is left untouched.
std::filesystem::path logFilePath(const std::string& suffix, std::string& error) {
    try {
        return Utility::getLogsPath() / ks::platform::utf8_path(getSeedHash() + suffix);
    } catch (const std::filesystem::filesystem_error& e) {
        error = e.what();
        return {};
    }
}

void writeLogHeader(std::ostream& log, const std::string& runToken) {
    log << "# Starfold HD Randomizer Version " << RANDOMIZER_VERSION << std::endl;
    log << "# Program opened " << ProgramTime::getDateString() << std::endl;
    if (!runToken.empty()) log << "# Run " << runToken << std::endl;
    log << "# Settings" << std::endl;
    log << "Permalink: " << getGlobalConfig().encodePermalink(false) << std::endl;
    log << getGlobalConfig().toYaml() << std::endl;
    log << std::endl;
}

// The two tags can differ: the first is the world of the location, the second the world the item
// belongs to.
std::string formatLocationLine(const Location* location, const size_t& width, const std::vector<World>& worlds) {
    const std::string name = location->getName();
    const int worldId = location->world->getWorldId();
    const Item& item = location->currentItem;
    return name + worldTag(worldId, worlds) + ":" + pad(width, name.size(), worldId) + item.getName() +
           worldTag(item.getWorldId(), worlds);
}

std::string formatEntranceLine(const Entrance* entrance, const size_t& width, const std::vector<World>& worlds) {
    const std::string name = entrance->getDisplayName(true);
    const int worldId = entrance->getWorld()->getWorldId();
    const Entrance* replaced = entrance->replacedEntrance();
    const std::string replacedName = replaced != nullptr ? replaced->getDisplayName() : std::string(" -> ");
    // The name is split at " -> ", which is four characters long. "Cave -> Beach" has it at 4, so
    // c is "Cave", d starts at 8 as "Beach", and the line ends in "Beach from Cave". Without a
    // replaced entrance the bare separator gives two empty parts; a name without the separator
    // goes whole into c.
    const auto sep = replacedName.find(" -> ");
    const std::string c = replacedName.substr(0, sep);
    const std::string d = sep == std::string::npos ? std::string() : replacedName.substr(sep + 4);
    return name + worldTag(worldId, worlds) + ": " + pad(width, name.size(), worldId) + d + " from " + c;
}

std::string formatHintText(const Hint& hint) {
    // Listed unit by unit because they contain zeros, at which a string built from a plain literal
    // would end. They are cut from the hint so that only the remaining text reaches the log.
    static const std::u16string sequences[] = {
        {0x000E, 0x0000, 0x0003, 0x0002, 0x0001},
        {0x000E, 0x0000, 0x0003, 0x0002, 0x0003},
        {0x000E, 0x0000, 0x0003, 0x0002, 0x0005},
        {0x000E, 0x0000, 0x0003, 0x0002, 0xFFFF, 0x000E, 0x0000, 0x0003, 0x0002, 0x0000},
        {0x000E, 0x0000, 0x0003, 0x0002, 0x0002},
        {0x000E, 0x0000, 0x0003, 0x0002, 0x0007},
        {0x000E, 0x0000, 0x0003, 0x0002, 0x0004},
    };
    // A hint without an English text gives an empty string.
    const auto english = hint.text.find("English");
    std::u16string text = english != hint.text.end() ? english->second : std::u16string();
    for (const auto& sequence : sequences) text = removeAll(std::move(text), sequence);
    return Utility::Str::toUTF8(text);
}

bool entranceNameLess(const Entrance* a, const Entrance* b) { return a->getDisplayName() < b->getDisplayName(); }

// Returns false, after logging an error, when no path can be formed or the text cannot be written.
// worlds must not be empty, since the first one is read for the spheres of the whole playthrough.
bool writeSpoilerLog(std::vector<World>& worlds, const std::string& runToken) {
    std::string error;
    const auto path = logFilePath(kSpoilerLogSuffix, error);
    // Built in memory and put in place through the synced replace: a killed run leaves the
    // previous log of this seed whole.
    std::ostringstream log;
    if (path.empty()) {
        ErrorLog::getInstance().log("Could not create the spoiler log " + ks::platform::path_utf8(path) + " " + error);
        return false;
    }
    consolePrint("Generating spoiler log...");
    writeLogHeader(log, runToken);
    const bool several = worlds.size() > 1;
    auto worldNumber = [](const World& w) { return std::to_string(w.getWorldId() + 1); };

    for (auto& world : worlds) {
        if (!world.getSettings().randomize_starting_island) continue;
        std::string island;
        // The island is whatever the first exit of the spawn area leads to. Without that area, an
        // exit or a connection, the name stays blank but the line is still written.
        if (Area* spawn = world.getArea(std::string(Vocabulary::playerSpawnArea)); spawn && !spawn->exits.empty() &&
                                                                                   spawn->exits.front().getConnectedArea()) {
            island = spawn->exits.front().getConnectedArea()->name;
        }
        log << "Starting Island" << (several ? " for world " + worldNumber(world) : std::string()) << ": " << island
            << std::endl;
    }
    log << std::endl;

    for (auto& world : worlds) {
        const auto& gear = world.getSettings().starting_gear;
        if (gear.empty()) continue;
        log << "Starting Inventory" << (several ? " for world " + worldNumber(world) : std::string()) << ":" << std::endl;
        for (GameItem id : gear) log << "    " << gameItemToName(id) << std::endl;
        log << std::endl;
    }

    World& first = worlds.front();
    size_t locationWidth = 0;
    for (const auto& sphere : first.playthroughSpheres) {
        for (const Location* l : sphere) locationWidth = std::max(locationWidth, l->getName().size());
    }
    // Also serves as a flag: if it stays 0, no reconnected entrance was found and the "Entrance
    // Playthrough:" heading is left out.
    size_t entranceWidth = 0;
    for (auto& world : worlds) {
        for (const Entrance* e : world.reconnectedEntrances(EntranceType::ALL, false)) {
            entranceWidth = std::max(entranceWidth, e->getDisplayName(true).size());
        }
    }

    log << "Playthrough:" << std::endl;
    auto events = first.eventSpheres.begin();
    size_t k = 0;
    for (auto& sphere : first.playthroughSpheres) {
        log << "    Sphere " << k++ << ":" << std::endl;
        std::vector<Location*> sorted(sphere.begin(), sphere.end());
        std::stable_sort(sorted.begin(), sorted.end(), [](const Location* a, const Location* b) { return *a < *b; });
        // The sorted order is written back, so later readers of the sphere see it too.
        sphere.assign(sorted.begin(), sorted.end());
        for (const Location* l : sphere) log << "        " << formatLocationLine(l, locationWidth, worlds) << std::endl;
        // Event spheres run in step with the location spheres, one per turn; the test covers a
        // list that is shorter.
        if (events != first.eventSpheres.end()) {
            for (EventId event : *events) log << "        " << first.reverseEventMap[event] << std::endl;
            ++events;
        }
    }
    log << std::endl;

    if (entranceWidth > 0) log << "Entrance Playthrough:" << std::endl;
    k = 0;
    for (const auto& sphere : first.entranceSpheres) {
        if (!sphere.empty()) {
            log << "    Sphere " << k << ":" << std::endl;
            for (const Entrance* e : sphere) log << "        " << formatEntranceLine(e, entranceWidth, worlds) << std::endl;
        }
        // Counted for empty spheres too, which keeps the numbers in line with the section above:
        // if only the second sphere has exits, it is printed as "Sphere 1".
        ++k;
    }
    log << std::endl;

    for (auto& world : worlds) {
        auto entrances = world.reconnectedEntrances(EntranceType::ALL, !world.getSettings().decouple_entrances);
        if (entrances.empty()) continue;
        log << "Entrances for world " << worldNumber(world) << ":" << std::endl;
        std::sort(entrances.begin(), entrances.end(), entranceNameLess);
        for (const Entrance* e : entrances) log << "    " << formatEntranceLine(e, entranceWidth, worlds) << std::endl;
        log << std::endl;
    }
    log << std::endl;

    // Starts from the playthrough width and can only grow, so this section may have a wider column
    // than the playthrough.
    size_t allWidth = locationWidth;
    for (auto& world : worlds) {
        for (const Location* l : world.getLocations()) {
            if (!l->categories.count(static_cast<LocationCategory>(kHintGiverCategory))) {
                allWidth = std::max(allWidth, l->getName().size());
            }
        }
    }
    log << "All Locations:" << std::endl;
    for (auto& world : worlds) {
        for (const Location* l : world.getLocations()) {
            if (l->categories.count(static_cast<LocationCategory>(kHintGiverCategory))) continue;
            log << "    " << formatLocationLine(l, allWidth, worlds) << std::endl;
        }
    }
    log << std::endl;

    for (auto& world : worlds) {
        const bool fairy = world.fixedPlaceHint.location != nullptr;
        if (world.hintGiverHints.empty() && world.boatCompanionHints.empty() && !fairy && world.bowHintGiverHints.empty() &&
            world.boatCompanionFinalAreaHints.empty()) {
            continue;
        }
        log << std::endl;
        log << (several ? "Hints for world " + worldNumber(world) + ":" : std::string("Hints:")) << std::endl;
        std::vector<Location*> spots;
        for (const auto& [spot, hints] : world.hintGiverHints) spots.push_back(spot);
        // Sorted by the order of the locations themselves, so the log does not depend on how the
        // map orders its keys.
        std::sort(spots.begin(), spots.end(), [](const Location* a, const Location* b) { return *a < *b; });
        for (Location* spot : spots) {
            log << "    " << spot->getName() << ":" << std::endl;
            for (const Hint& hint : world.hintGiverHints[spot]) {
                // Only path hints that have a location get the item and place appended.
                log << "        " << formatHintText(hint) << (hint.type == HintType::PATH && hint.location ? pathSuffix(hint) : "")
                    << std::endl;
            }
        }
        if (!world.boatCompanionHints.empty()) {
            log << kBoatCompanionLabel << std::endl;
            for (const Hint& hint : world.boatCompanionHints) {
                log << "        " << formatHintText(hint) << (hint.type == HintType::PATH && hint.location ? pathSuffix(hint) : "")
                    << std::endl;
            }
        }
        if (!world.boatCompanionFinalAreaHints.empty()) {
            log << kBoatSwordLabel << std::endl;
            for (const Hint& hint : world.boatCompanionFinalAreaHints) log << "        " << formatHintText(hint) << std::endl;
        }
        if (fairy) {
            log << kFairyLabel << std::endl;
            log << "        " << formatHintText(world.fixedPlaceHint) << std::endl;
        }
        if (!world.bowHintGiverHints.empty()) {
            log << kBowHintLabel << std::endl;
            for (const Hint& hint : world.bowHintGiverHints) log << "        " << formatHintText(hint) << std::endl;
        }
    }
    log << std::endl;

    for (auto& world : worlds) {
        log << "Charts for world " << worldNumber(world) << ":" << std::endl;
        std::map<std::string, std::string> plain;
        // Shorter names come first, so a name ending in 9 precedes the same name ending in 10,
        // which plain text order would put the other way round.
        auto byLength = [](const std::string& a, const std::string& b) {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        };
        std::map<std::string, std::string, decltype(byLength)> treasure(byLength);
        for (uint8_t i = 1; i <= 49; ++i) {
            auto it = world.chartForIsland.find(i);
            // An island without a chart gets item 0, and that entry stays in the world after the
            // log is written.
            if (it == world.chartForIsland.end()) it = world.chartForIsland.emplace(i, static_cast<GameItem>(0)).first;
            // Rows are keyed by chart name, turning the island-to-chart table round. If two
            // islands give the same name, the higher room number is the one printed.
            const std::string chart = gameItemToName(it->second);
            (chart.find("Treasure") != std::string::npos ? treasure[chart] : plain[chart]) = islandNameByRoom(i);
        }
        for (const auto& [chart, island] : plain) log << "    " << chart << ":\t" << island << std::endl;
        for (const auto& [chart, island] : treasure) log << "    " << chart << ":\t" << island << std::endl;
    }
    // A failed stream is caught before the write, so an incomplete text does not replace the
    // previous log.
    if (log.fail() || writeLogFile(path, log.str()) != 0) {
        ErrorLog::getInstance().log("Could not write the spoiler log " + ks::platform::path_utf8(path));
        return false;
    }
    return true;
}
