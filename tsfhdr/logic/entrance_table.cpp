// The entrance shuffle table: types, game numbers and pairs for the named entrances.
#include <cstdlib>
#include <list>

#include "logic/entrance_shuffle.hpp"
#include "logic/services.hpp"
#include "platform/utf8_path.h"
#include "utility/error_log.h"
#include "utility/file.h"
#include "utility/string.h"

namespace {

// One half of a row, with its fields in the order of the eight comma-separated parts that
// parseSide reads.
struct EntranceTableSide {
    std::string parentArea;
    std::string connectedArea;
    std::string stageName;
    uint8_t roomNum = 0;
    uint8_t sclsExitIndex = 0;
    std::string spawnStageName;
    uint8_t spawnRoomNum = 0;
    uint8_t spawnId = 0;
};

// ret may have an empty parentArea, which marks a row without a return half.
struct EntranceTableRow {
    EntranceType type = EntranceType::NONE;
    EntranceTableSide forward;
    EntranceTableSide ret;
    bool savewarp = false;
    bool warpExit = false;
};

// Strips spaces but not tabs: "  ab " has its first kept character at 2 and its last at 3, so
// substr(2, 2) gives "ab". Blank text gives an empty string.
std::string trimSpaces(const std::string& s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// Text that doesn't start with a number gives 0, and the cast keeps the low eight bits, so "12"
// gives 12 and "300" gives 44.
uint8_t number(const std::string& s) { return static_cast<uint8_t>(std::atoi(s.c_str())); }

bool parseSide(const std::string& text, EntranceTableSide& side) {
    const auto fields = Utility::Str::split(text, ',');
    // Parts beyond the eighth are ignored; with fewer, the side is refused before a field is
    // written.
    if (fields.size() < 8) return false;
    side.parentArea = trimSpaces(fields[0]);
    side.connectedArea = trimSpaces(fields[1]);
    side.stageName = trimSpaces(fields[2]);
    side.roomNum = number(trimSpaces(fields[3]));
    side.sclsExitIndex = number(trimSpaces(fields[4]));
    side.spawnStageName = trimSpaces(fields[5]);
    side.spawnRoomNum = number(trimSpaces(fields[6]));
    side.spawnId = number(trimSpaces(fields[7]));
    return true;
}

void stamp(Entrance* entrance, const EntranceTableSide& side) {
    entrance->setStageName(side.stageName);
    entrance->setRoomNum(side.roomNum);
    entrance->setSclsExitIndex(side.sclsExitIndex);
    entrance->setSpawnStageName(side.spawnStageName);
    entrance->setSpawnRoomNum(side.spawnRoomNum);
    entrance->setSpawnId(side.spawnId);
}

// Every row is read before any is applied, so a malformed table changes nothing.
bool readRows(const YAML::Node& root, std::list<EntranceTableRow>& rows) {
    // An empty document succeeds with no rows, and the caller decides whether that is acceptable.
    if (!root || root.IsNull()) return true;
    if (!root.IsSequence()) return false;
    // as<std::string>() throws for a sequence or a map, and the catch turns that into the same
    // refusal as a missing key.
    try {
        for (const auto& element : root) {
            if (!element.IsMap() || !element["Type"] || !element["Forward"] || !element["Return"]) return false;
            EntranceTableRow row;
            // An unknown type name doesn't reject the row; it is read as NONE.
            row.type = entranceTypeFromName(element["Type"].as<std::string>());
            if (!parseSide(element["Forward"].as<std::string>(), row.forward)) return false;
            if (!parseSide(element["Return"].as<std::string>(), row.ret)) return false;
            // A node converts to true when its key exists, so the presence of Savewarp or Warp
            // Exit counts and its value isn't read.
            row.savewarp = static_cast<bool>(element["Savewarp"]);
            row.warpExit = static_cast<bool>(element["Warp Exit"]);
            rows.push_back(std::move(row));
        }
    } catch (const YAML::Exception&) {
        return false;
    }
    return true;
}

}  // namespace

EntranceShuffleError applyEntranceShuffleTable(World* world) {
    return applyEntranceShuffleTable(world, Utility::getDataPath() / "logic" / "entrance_shuffle_table.yaml");
}

// Checks the table first and then stamps its rows on the world's exits. A table that can't be
// loaded is an error only when entrances are to be shuffled or placed; otherwise rows stays empty,
// the last loop does nothing and NONE is returned. A malformed row is refused in either case.
EntranceShuffleError applyEntranceShuffleTable(World* world, const std::filesystem::path& table) {
    YAML::Node root;
    std::list<EntranceTableRow> rows;
    const std::string shown = "\"" + ks::platform::path_utf8(table) + "\"";
    // Without the table's rows no entrance has a type, and none would be shuffled: a run whose
    // settings shuffle entrances (or place some) would drop what the user chose.
    const bool needed = world->getSettings().shufflesAnyEntrances() || !world->plandomizer.entrances.empty();
    const auto refuse = [](const std::string& why) {
        ErrorLog::getInstance().logCause(why + "; the entrances the settings shuffle cannot be shuffled without it");
        return EntranceShuffleError::BAD_ENTRANCE_SHUFFLE_TABLE_ENTRY;
    };
    if (!LoadYAML(root, table, true)) {
        ErrorLog::getInstance().log("Failed to load entrance_shuffle_table.yaml");
        if (needed) {
            std::string text;
            // The file is read again to tell a read failure, which has an error code, from text
            // that isn't YAML.
            const int error = Utility::readWholeFile(table, text);
            return refuse(error != 0 ? "Could not read the entrance table " + shown + ": " + Utility::readErrorText(error)
                                     : "The entrance table " + shown + " is no YAML");
        }
    } else if (!readRows(root, rows)) {
        ErrorLog::getInstance().log("Malformed row in entrance_shuffle_table.yaml");
        ErrorLog::getInstance().logCause("The entrance table " + shown + " has a malformed row");
        return EntranceShuffleError::BAD_ENTRANCE_SHUFFLE_TABLE_ENTRY;
    } else if (rows.empty() && needed) {
        // An empty document (a file cut to nothing) reads as no rows.
        return refuse("The entrance table " + shown + " holds no entrances");
    }
    // A row's exit the world lacks: the table or the world file may be the one cut short.
    const auto noExit = [&](const std::string& from, const std::string& to) {
        ErrorLog::getInstance().logCause("The entrance table " + shown + " names the exit " +
                                         Utility::Str::quoted(from + " -> " + to) + ", which the logic file " +
                                         Utility::Str::quotedPath(world->worldFile) + " lacks");
        return EntranceShuffleError::BAD_ENTRANCE_SHUFFLE_TABLE_ENTRY;
    };
    // Stops at the first exit the world lacks; rows before it stay applied, and so does the
    // forward half when its return is missing. Within a row, just the forward half is marked
    // primary.
    for (const auto& row : rows) {
        Entrance* forward = world->getEntrance(row.forward.parentArea, row.forward.connectedArea);
        if (forward == nullptr) return noExit(row.forward.parentArea, row.forward.connectedArea);
        stamp(forward, row.forward);
        forward->setEntranceType(row.type);
        forward->setInitialEntranceType(row.type);
        forward->setAsPrimary();
        // Without a return half there is nothing to pair, and the savewarp and warp exit flags are
        // skipped because they are set on the return exit.
        if (row.ret.parentArea.empty()) continue;
        Entrance* ret = world->getEntrance(row.ret.parentArea, row.ret.connectedArea);
        if (ret == nullptr) return noExit(row.ret.parentArea, row.ret.connectedArea);
        stamp(ret, row.ret);
        const EntranceType reverseType = reverseEntranceType(row.type, false);
        ret->setEntranceType(reverseType);
        ret->setInitialEntranceType(reverseType);
        forward->pairWith(ret);
        if (row.savewarp) ret->setSavewarp(true);
        if (row.warpExit) ret->setWarpExit(true);
    }
    return EntranceShuffleError::NONE;
}
