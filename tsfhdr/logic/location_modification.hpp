// Where a location's item is stored in the game files: one class per kind of storage.
// The argument reading lives here; the game patching code, which this library cannot link,
// gives each kind its writer through installLocationWriters.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <yaml-cpp/yaml.h>

class Item;

enum struct ModificationError : uint32_t {
    NONE = 0,
    MISSING_KEY = 1,
    INVALID_OFFSET = 2,
    MISSING_VALUE = 3,
    UNKNOWN_ACTOR_NAME = 4,
    INVALID_MASK = 5,
    INVALID_SYMBOL = 6,
    RPX_ERROR = 7,
};
std::string modificationErrorName(ModificationError error);

class LocationModification {
public:
    virtual ~LocationModification() = default;
    virtual std::unique_ptr<LocationModification> clone() const;
    virtual ModificationError loadArgs(const YAML::Node& entry);
    // Queues the game-file edits that store the item; the base class writes nothing.
    virtual ModificationError writeLocation(const Item& item);
};

class ModifyChest : public LocationModification {
public:
    std::unique_ptr<LocationModification> clone() const override;
    ModificationError loadArgs(const YAML::Node& entry) override;
    ModificationError writeLocation(const Item& item) override;

    std::filesystem::path filePath;
    std::vector<uint32_t> offsets;
};

class ModifyActor : public LocationModification {
public:
    std::unique_ptr<LocationModification> clone() const override;
    ModificationError loadArgs(const YAML::Node& entry) override;
    ModificationError writeLocation(const Item& item) override;

    std::filesystem::path filePath;
    std::vector<uint32_t> offsets;
};

class ModifySCOB : public LocationModification {
public:
    std::unique_ptr<LocationModification> clone() const override;
    ModificationError loadArgs(const YAML::Node& entry) override;
    ModificationError writeLocation(const Item& item) override;

    std::filesystem::path filePath;
    std::vector<uint32_t> offsets;
};

class ModifyEvent : public LocationModification {
public:
    std::unique_ptr<LocationModification> clone() const override;
    ModificationError loadArgs(const YAML::Node& entry) override;
    ModificationError writeLocation(const Item& item) override;

    std::filesystem::path filePath;
    uint32_t offset = 0;
    uint32_t nameOffset = 0;
};

class ModifyRPX : public LocationModification {
public:
    std::unique_ptr<LocationModification> clone() const override;
    ModificationError loadArgs(const YAML::Node& entry) override;
    ModificationError writeLocation(const Item& item) override;

    std::vector<uint32_t> offsets;
};

class ModifySymbol : public LocationModification {
public:
    std::unique_ptr<LocationModification> clone() const override;
    ModificationError loadArgs(const YAML::Node& entry) override;
    ModificationError writeLocation(const Item& item) override;

    std::vector<std::string> symbolNames;
};

class ModifyBoss : public LocationModification {
public:
    std::unique_ptr<LocationModification> clone() const override;
    ModificationError loadArgs(const YAML::Node& entry) override;
    ModificationError writeLocation(const Item& item) override;

    std::vector<std::pair<std::filesystem::path, std::vector<uint32_t>>> paths;
};

// The writers of the seven kinds. A kind whose writer is not installed fails its write
// (logged, MISSING_VALUE): only the plain do-nothing modification succeeds without writing.
struct LocationWriters {
    ModificationError (*chest)(ModifyChest&, const Item&) = nullptr;
    ModificationError (*actor)(ModifyActor&, const Item&) = nullptr;
    ModificationError (*scob)(ModifySCOB&, const Item&) = nullptr;
    ModificationError (*event)(ModifyEvent&, const Item&) = nullptr;
    ModificationError (*rpx)(ModifyRPX&, const Item&) = nullptr;
    ModificationError (*symbol)(ModifySymbol&, const Item&) = nullptr;
    ModificationError (*boss)(ModifyBoss&, const Item&) = nullptr;
};
void installLocationWriters(const LocationWriters& writers);
