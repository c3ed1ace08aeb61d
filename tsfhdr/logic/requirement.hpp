// A condition of the logic data as a tree: item, count, health, event, area and macro
// leaves joined by and/or nodes; its parser, its evaluation and its tree rewrites.
#pragma once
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
