/*
 * Reads the YAML arguments that say where an item is stored, and hands the writing itself to
 * functions installed from outside. An object is filled by loadArgs, and its writeLocation then
 * looks up the writer of its kind in one table shared by the whole program, so
 * installLocationWriters has to run before the first write. Missing keys and values of the wrong
 * shape are logged and returned as a ModificationError, while a scalar that can't be converted
 * throws from yaml-cpp.
 */
#include "logic/location_modification.hpp"

#include "platform/utf8_path.h"
#include "utility/error_log.h"

namespace {

void logModificationError(ModificationError error, int line) {
    logEncountered("ModificationError::" + modificationErrorName(error), line, "command/WriteLocations.cpp");
}
#define LOG_MODIFICATION_ERROR(err) logModificationError(err, __LINE__)

// The caller passes its own line, so the log tells which key check failed.
ModificationError missingKey(int line) {
    logModificationError(ModificationError::MISSING_KEY, line);
    return ModificationError::MISSING_KEY;
}

// Appends the elements of the sequence under key; a missing or non-sequence value is a missing key.
template <typename T>
ModificationError readList(const YAML::Node& entry, const char* key, std::vector<T>& out, int line) {
    // An absent key reads as an invalid node, whose type test would throw.
    const YAML::Node list = entry[key];
    if (!list.IsDefined() || !list.IsSequence()) return missingKey(line);
    // Elements are added to what out already holds, so loading twice into one object doubles its
    // list. An empty sequence is accepted and adds nothing.
    for (const auto& element : list) out.push_back(element.as<T>());
    return ModificationError::NONE;
}

ModificationError loadPathAndOffsets(const YAML::Node& entry, std::filesystem::path& path,
                                     std::vector<uint32_t>& offsets) {
    if (!entry["Path"]) return missingKey(__LINE__);
    // The path is stored before the offsets are read, so it stays set even when Offsets turns out
    // to be missing.
    path = ks::platform::utf8_path(entry["Path"].as<std::string>());
    return readList(entry, "Offsets", offsets, __LINE__);
}

LocationWriters& installedWriters() {
    // Built on first use, so installing works even during static initialisation; every writer
    // starts out null.
    static LocationWriters writers;
    return writers;
}

template <typename T>
ModificationError writeWith(ModificationError (*writer)(T&, const Item&), T& self, const Item& item,
                            const char* kind) {
    // The writer gets the concrete object by mutable reference, so it can read the loaded paths
    // and offsets directly. The kind text serves only the log line below.
    if (writer != nullptr) return writer(self, item);
    ErrorLog::getInstance().log(std::string("No writer is installed for locations of type ") + kind);
    return ModificationError::MISSING_VALUE;
}

template <typename T>
std::unique_ptr<LocationModification> copyOf(const T& self) {
    // T is the static type of the caller's *this, so the full object is copied. A class derived
    // from one of these kinds needs its own clone, or the copy loses the derived part.
    return std::make_unique<T>(self);
}

}  // namespace

std::string modificationErrorName(ModificationError error) {
    // Indexed by the enum's numeric value, so the order must match ModificationError. With eight
    // names, 7 gives "RPX_ERROR" and 8 falls through to "UNKNOWN".
    static const char* const names[] = {"NONE",          "MISSING_KEY",  "INVALID_OFFSET", "MISSING_VALUE",
                                        "UNKNOWN_ACTOR_NAME", "INVALID_MASK", "INVALID_SYMBOL", "RPX_ERROR"};
    const auto v = static_cast<uint32_t>(error);
    return v < std::size(names) ? names[v] : "UNKNOWN";
}

std::unique_ptr<LocationModification> LocationModification::clone() const {
    return std::make_unique<LocationModification>();
}
ModificationError LocationModification::loadArgs(const YAML::Node&) { return ModificationError::NONE; }
ModificationError LocationModification::writeLocation(const Item&) { return ModificationError::NONE; }

// Replaces the whole table: a writer left null in the new one is removed, even if an earlier call
// had installed it.
void installLocationWriters(const LocationWriters& writers) { installedWriters() = writers; }

ModificationError ModifyChest::writeLocation(const Item& item) {
    return writeWith(installedWriters().chest, *this, item, "Chest");
}
ModificationError ModifyActor::writeLocation(const Item& item) {
    return writeWith(installedWriters().actor, *this, item, "Actor");
}
ModificationError ModifySCOB::writeLocation(const Item& item) {
    return writeWith(installedWriters().scob, *this, item, "SCOB");
}
ModificationError ModifyEvent::writeLocation(const Item& item) {
    return writeWith(installedWriters().event, *this, item, "Event");
}
ModificationError ModifyRPX::writeLocation(const Item& item) {
    return writeWith(installedWriters().rpx, *this, item, "RPX");
}
ModificationError ModifySymbol::writeLocation(const Item& item) {
    return writeWith(installedWriters().symbol, *this, item, "Custom_Symbol");
}
ModificationError ModifyBoss::writeLocation(const Item& item) {
    return writeWith(installedWriters().boss, *this, item, "Boss");
}

std::unique_ptr<LocationModification> ModifyChest::clone() const { return copyOf(*this); }
ModificationError ModifyChest::loadArgs(const YAML::Node& entry) { return loadPathAndOffsets(entry, filePath, offsets); }

std::unique_ptr<LocationModification> ModifyActor::clone() const { return copyOf(*this); }
ModificationError ModifyActor::loadArgs(const YAML::Node& entry) { return loadPathAndOffsets(entry, filePath, offsets); }

std::unique_ptr<LocationModification> ModifySCOB::clone() const { return copyOf(*this); }
ModificationError ModifySCOB::loadArgs(const YAML::Node& entry) { return loadPathAndOffsets(entry, filePath, offsets); }

std::unique_ptr<LocationModification> ModifyEvent::clone() const { return copyOf(*this); }
ModificationError ModifyEvent::loadArgs(const YAML::Node& entry) {
    // The members read before a missing key keep their values.
    if (!entry["Path"]) return missingKey(__LINE__);
    filePath = ks::platform::utf8_path(entry["Path"].as<std::string>());
    if (!entry["Offset"]) return missingKey(__LINE__);
    offset = entry["Offset"].as<uint32_t>();
    if (!entry["NameOffset"]) return missingKey(__LINE__);
    nameOffset = entry["NameOffset"].as<uint32_t>();
    return ModificationError::NONE;
}

std::unique_ptr<LocationModification> ModifyRPX::clone() const { return copyOf(*this); }
// This kind has no path of its own, so Offsets is the one key it needs.
ModificationError ModifyRPX::loadArgs(const YAML::Node& entry) { return readList(entry, "Offsets", offsets, __LINE__); }

std::unique_ptr<LocationModification> ModifySymbol::clone() const { return copyOf(*this); }
ModificationError ModifySymbol::loadArgs(const YAML::Node& entry) {
    return readList(entry, "SymbolNames", symbolNames, __LINE__);
}

std::unique_ptr<LocationModification> ModifyBoss::clone() const { return copyOf(*this); }
// Reads a map from file path to offset list. Pairs are appended as they are read, so if the second
// of two files has a plain number instead of a list, the first stays in paths and MISSING_VALUE is
// returned. An empty map loads successfully with no paths.
ModificationError ModifyBoss::loadArgs(const YAML::Node& entry) {
    const YAML::Node map = entry["Paths"];
    if (!map.IsDefined() || !map.IsMap()) return missingKey(__LINE__);
    for (const auto& pair : map) {
        if (!pair.second.IsSequence()) {
            LOG_MODIFICATION_ERROR(ModificationError::MISSING_VALUE);
            return ModificationError::MISSING_VALUE;
        }
        // A fresh list for each file, since it is moved into paths at the end of the pass.
        std::vector<uint32_t> offsets;
        for (const auto& o : pair.second) offsets.push_back(o.as<uint32_t>());
        paths.emplace_back(ks::platform::utf8_path(pair.first.as<std::string>()), std::move(offsets));
    }
    return ModificationError::NONE;
}
