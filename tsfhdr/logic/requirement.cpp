/*
 * Evaluates requirement trees against owned items and events, rewrites them and collects the items
 * they name. Both public evaluation functions run the same recursive template, which picks the
 * countOwned overload for its container. A macro node holds just an index into the world's macros,
 * so evaluation and collection follow it at call time and see the macro's present definition.
 * simplify and sortArgs reorder or flatten a tree without changing its truth value.
 */
#include "logic/requirement.hpp"

#include <algorithm>

#include "logic/world.hpp"

namespace {

size_t countOwned(const std::unordered_multiset<Item>& owned, const Item& item) { return owned.count(item); }
size_t countOwned(const ItemCounts& owned, const Item& item) { return owned.count(item); }

// One body for both forms of the owned items, so they cannot answer differently.
template <typename Owned>
bool evaluate(World& world, const Requirement& req, const Owned& ownedItems, const std::unordered_set<EventId>& ownedEvents) {
    // Argument positions are those the parser writes, such as the number at 0 and the item at 1
    // for COUNT. std::get throws if a node is built differently.
    switch (req.type) {
    case RequirementType::NOTHING:
        return true;
    case RequirementType::OR:
        // any_of and all_of stop at the first operand that decides the result, so operand order
        // affects the cost but not the answer. Without operands, OR is false and AND is true.
        return std::any_of(req.args.begin(), req.args.end(), [&](const Requirement::Argument& a) {
            return evaluate(world, std::get<Requirement>(a), ownedItems, ownedEvents);
        });
    case RequirementType::AND:
        return std::all_of(req.args.begin(), req.args.end(), [&](const Requirement::Argument& a) {
            return evaluate(world, std::get<Requirement>(a), ownedItems, ownedEvents);
        });
    case RequirementType::HAS_ITEM:
        return countOwned(ownedItems, std::get<Item>(req.args[0])) > 0;
    case RequirementType::EVENT:
        return ownedEvents.count(std::get<uint64_t>(req.args[0])) != 0;
    case RequirementType::COUNT: {
        // Unsigned, so a negative count is never met.
        const auto n = static_cast<uint32_t>(std::get<int>(req.args[0]));
        return countOwned(ownedItems, std::get<Item>(req.args[1])) >= n;
    }
    case RequirementType::HEALTH: {
        const auto n = static_cast<uint32_t>(std::get<int>(req.args[0]));
        const Item container(GameItem::HeartContainer, &world);
        // Owned containers add to the world's starting hearts: with 3 at the start and 2
        // containers, a requirement of 5 holds and one of 6 does not.
        const auto have = static_cast<uint32_t>(countOwned(ownedItems, container)) +
                          static_cast<uint32_t>(world.getStartingHeartCount());
        return have >= n;
    }
    case RequirementType::CAN_ACCESS: {
        const auto it = world.areaTable.find(std::get<std::string>(req.args[0]));
        // The answer comes from the flag currently set on the area, not from the owned items; a
        // name missing from the table counts as not accessible.
        return it != world.areaTable.end() && it->second->isAccessible;
    }
    case RequirementType::MACRO:
        // The recursion ends only if no macro leads back to itself.
        return evaluate(world, world.macros[std::get<uint64_t>(req.args[0])], ownedItems, ownedEvents);
    default:
        // IMPOSSIBLE ends up here and is false whatever is owned.
        return false;
    }
}

}  // namespace

bool evaluateRequirement(World& world, const Requirement& req, const std::unordered_multiset<Item>& ownedItems,
                         const std::unordered_set<EventId>& ownedEvents) {
    return evaluate(world, req, ownedItems, ownedEvents);
}

bool evaluateRequirementCounted(World& world, const Requirement& req, const ItemCounts& ownedItems,
                                const std::unordered_set<EventId>& ownedEvents) {
    return evaluate(world, req, ownedItems, ownedEvents);
}

// Flattens in place, and merged operands move to the end: AND(a, AND(b, c), d) becomes AND(a, d,
// b, c). A nested node of the other kind is stepped over with its inside unchanged.
void Requirement::simplify() {
    if (type != RequirementType::OR && type != RequirementType::AND) return;
    size_t i = 0;
    while (i < args.size()) {
        auto* nested = std::get_if<Requirement>(&args[i]);
        if (nested == nullptr || nested->type != type) {
            ++i;
            continue;
        }
        // The copy is needed because nested points into args, which the erase below shifts. The
        // index stays put afterwards, since the next operand has moved into this place.
        Requirement copy = *nested;
        copy.simplify();
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
        for (auto& a : copy.args) args.push_back(std::move(a));
    }
}

void Requirement::sortArgs() {
    if (type != RequirementType::OR && type != RequirementType::AND) return;
    for (auto& a : args) {
        if (auto* nested = std::get_if<Requirement>(&a)) nested->sortArgs();
    }
    // Leaves count their arguments too, so an item (1) sorts before a count (2), and a count ranks
    // level with a two-operand group. std::sort gives no fixed order among equals.
    auto size = [](const Argument& a) {
        const auto* nested = std::get_if<Requirement>(&a);
        return nested ? nested->args.size() : size_t{0};
    };
    std::sort(args.begin(), args.end(), [&](const Argument& a, const Argument& b) { return size(a) < size(b); });
}

// Gathers the items named in the tree, following macros. Event and area leaves add nothing, so
// items needed to reach them are not in the result.
std::unordered_set<GameItem> Requirement::collectGameItems(World& world) const {
    std::unordered_set<GameItem> out;
    switch (type) {
    case RequirementType::OR:
    case RequirementType::AND:
        for (const auto& a : args) {
            const auto sub = std::get<Requirement>(a).collectGameItems(world);
            out.insert(sub.begin(), sub.end());
        }
        break;
    case RequirementType::HAS_ITEM:
        out.insert(std::get<Item>(args[0]).getGameItemId());
        break;
    case RequirementType::COUNT:
        out.insert(std::get<Item>(args[1]).getGameItemId());
        break;
    case RequirementType::HEALTH:
        out.insert(GameItem::HeartContainer);
        out.insert(GameItem::HeartPiece);
        break;
    case RequirementType::MACRO:
        return world.macros[std::get<uint64_t>(args[0])].collectGameItems(world);
    default:
        break;
    }
    return out;
}
