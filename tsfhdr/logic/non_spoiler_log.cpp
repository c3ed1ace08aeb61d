/*
 * Writes the log that tells a player which locations may hold progress items, without naming any
 * item. The whole text is built in memory, world by world, and handed to writeLogFile in one go;
 * failures are logged and returned as false.
 */
#include <filesystem>
#include <sstream>

#include "logic/logs.hpp"
#include "logic/services.hpp"
#include "platform/utf8_path.h"
#include "utility/console.h"
#include "utility/file.h"

bool writeNonSpoilerLog(std::vector<World>& worlds) {
    std::string error;
    const auto path = logFilePath(kNonSpoilerLogSuffix, error);
    // Built in memory and put in place through the synced replace: a killed run leaves the
    // previous log of this seed whole.
    std::ostringstream log;
    if (path.empty()) {
        ErrorLog::getInstance().log("Could not create the non-spoiler log " + ks::platform::path_utf8(path) + " " + error);
        return false;
    }
    consolePrint("Generating non-spoiler log...");
    // No run token is passed, so this header has no "# Run" line.
    writeLogHeader(log);
    auto has = [](const Location* l, uint32_t c) { return l->categories.count(static_cast<LocationCategory>(c)) != 0; };
    log << "### Locations that may or may not have progress items in them on this run:" << std::endl;
    for (auto& world : worlds) {
        for (const Location* l : world.getLocations()) {
            if (l->progression) log << "#   " << l->getName() << std::endl;
        }
    }
    log << std::endl;
    log << "### Locations that cannot have progress items in them on this run:" << std::endl;
    for (auto& world : worlds) {
        for (const Location* l : world.getLocations()) {
            // Categories 24 (RareEnemy) and 29 (HintGiver) are left out here, so such a location
            // appears in neither list unless it is a progression location.
            if (!l->progression && !has(l, 24) && !has(l, 29)) log << "#   " << l->getName() << std::endl;
        }
    }
    if (log.fail() || writeLogFile(path, log.str()) != 0) {
        ErrorLog::getInstance().log("Could not write the non-spoiler log " + ks::platform::path_utf8(path));
        return false;
    }
    return true;
}
