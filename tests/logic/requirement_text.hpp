// Renders a Requirement tree as short text for comparisons in tests:
// AND(a, OR(b, c)), count(2, Name), health(3), event(Name), access(Area), macro(Name).
#pragma once
#include <map>
#include <string>

#include "logic/requirement.hpp"
#include "logic/world.hpp"

namespace logic_test {

// labels maps an item's name to a short label; names without a label are printed whole.
inline std::string describe(const Requirement& req, const std::map<std::string, std::string>& labels = {},
                            World* world = nullptr) {
    // Labels are looked up by the item's full name, so an empty map prints plain names.
    auto itemText = [&](const Item& item) {
        const auto it = labels.find(item.getName());
        return it == labels.end() ? item.getName() : it->second;
    };
    // Renders the arguments in stored order and calls describe again for each, so two trees that
    // differ only in argument order give different texts. Every argument must itself be a
    // Requirement, otherwise std::get throws.
    auto list = [&](const char* op) {
        std::string out = std::string(op) + "(";
        for (size_t i = 0; i < req.args.size(); ++i) {
            if (i) out += ", ";
            out += describe(std::get<Requirement>(req.args[i]), labels, world);
        }
        return out + ")";
    };
    switch (req.type) {
    case RequirementType::NOTHING: return "NOTHING";
    case RequirementType::IMPOSSIBLE: return "IMPOSSIBLE";
    case RequirementType::OR: return list("OR");
    case RequirementType::AND: return list("AND");
    case RequirementType::HAS_ITEM: return itemText(std::get<Item>(req.args[0]));
    case RequirementType::COUNT:
        // The number is argument 0 and the item argument 1, the same order the parser and the
        // hand-built requirements use.
        return "count(" + std::to_string(std::get<int>(req.args[0])) + ", " + itemText(std::get<Item>(req.args[1])) + ")";
    case RequirementType::HEALTH: return "health(" + std::to_string(std::get<int>(req.args[0])) + ")";
    case RequirementType::EVENT: {
        const auto id = std::get<uint64_t>(req.args[0]);
        // Event names live in the world; without one the bare id is printed.
        return "event(" + (world ? world->reverseEventMap[id] : std::to_string(id)) + ")";
    }
    case RequirementType::CAN_ACCESS: return "access(" + std::get<std::string>(req.args[0]) + ")";
    case RequirementType::MACRO: {
        const auto index = std::get<uint64_t>(req.args[0]);
        if (world) {
            // The map goes from name to index, so the name is found by walking it. An index
            // without a name, or a call without a world, falls through to the number.
            for (const auto& [name, i] : world->macroNameMap) {
                if (i == index) return "macro(" + name + ")";
            }
        }
        return "macro(" + std::to_string(index) + ")";
    }
    // A type without a case here prints its number, so a comparison fails with readable text.
    default: return "type" + std::to_string(static_cast<int>(req.type));
    }
}

}  // namespace logic_test
