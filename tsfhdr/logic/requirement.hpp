// A condition of the logic data as a tree: item, count, health, event, area and macro
// leaves joined by and/or nodes; its parser, its evaluation and its tree rewrites.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "logic/item.hpp"

class World;
using EventId = uint64_t;

enum struct RequirementType : uint32_t {
    NOTHING = 1,
    IMPOSSIBLE = 2,
    OR = 3,
    AND = 4,
    HAS_ITEM = 5,
    EVENT = 6,
    COUNT = 7,
    HEALTH = 8,
    CAN_ACCESS = 9,
    SETTING = 10,
    MACRO = 11,
    INVALID = 12,
};

struct Requirement {
    using Argument = std::variant<int, uint64_t, std::string, Requirement, Item>;

    RequirementType type = RequirementType::INVALID;
    std::vector<Argument> args;

    // Merges nested operators of this node's own kind into it.
    void simplify();
    // Orders operands by their own operand count, recursively.
    void sortArgs();
    std::unordered_set<GameItem> collectGameItems(World& world) const;
};

// 0 on success, otherwise the parse error code; the error log gets one line per failure.
int parseRequirementText(const std::string& text, Requirement& req, World& world);

bool evaluateRequirement(World& world, const Requirement& req, const std::unordered_multiset<Item>& ownedItems,
                         const std::unordered_set<EventId>& ownedEvents);

// Owned items as counts by world and game item: the search's dense form of the multiset
// above, counting equal items (same game item, same world) alike.
class ItemCounts {
public:
    void add(const Item& item) {
        const size_t at = slot(item);
        if (at == kNoSlot) return others.insert(item), void();
        if (at >= counts.size()) counts.resize(at + 256, 0);
        ++counts[at];
    }
    // Counts nothing, keeping the table's storage.
    void clear() {
        std::fill(counts.begin(), counts.end(), 0);
        others.clear();
    }
    size_t count(const Item& item) const {
        const size_t at = slot(item);
        if (at == kNoSlot) return others.count(item);
        return at < counts.size() ? counts[at] : 0;
    }

private:
    static constexpr size_t kNoSlot = SIZE_MAX;
    // World -1 (an item of no world) takes the first row; an id below it or a game item
    // beyond a byte goes to the multiset.
    static size_t slot(const Item& item) {
        const int world = item.getWorldId();
        const auto id = static_cast<uint64_t>(item.getGameItemId());
        if (world < -1 || world > 1023 || id > 255) return kNoSlot;
        return static_cast<size_t>(world + 1) * 256 + static_cast<size_t>(id);
    }
    std::vector<uint32_t> counts;
    std::unordered_multiset<Item> others;
};

bool evaluateRequirementCounted(World& world, const Requirement& req, const ItemCounts& ownedItems,
                                const std::unordered_set<EventId>& ownedEvents);
