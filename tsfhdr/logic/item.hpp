// One item instance of one player's world: its GameItem id, the flags that classify it
// for the fill and the hints, and the locations whose flattened requirement names it.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>

#include "logic/game_item.hpp"
#include "logic/text_translation.hpp"

class World;
class Location;

class Item {
public:
    Item() = default;
    Item(GameItem id, World* world);

    GameItem getGameItemId() const { return gameItemId; }
    void setGameItemId(GameItem id) { gameItemId = id; }
    void setStashedId(GameItem id) { stashedId = id; }
    void restoreStashedId();
    World* getWorld() const { return world; }
    // -1 for an item without a world.
    int getWorldId() const;

    void setAsMajorItem();
    void setAsJunkItem();
    bool isMajorItem() const { return majorItem; }
    bool isChartItem() const { return chartItem; }
    bool isJunkItem() const { return junkItem; }
    bool isFillerItem() const { return fillerItem; }
    bool isDefaultJunkItem() const { return defaultJunkItem; }
    bool isDungeonMap() const;
    bool isCompass() const;
    bool isSmallKey() const;
    bool isBigKey() const;
    bool isShardItem() const;
    bool isValidItem() const;
    bool isHintJunk() const;

    void addChainLocation(Location* location);
    std::unordered_set<Location*> chainedLocations() const { return chainLocations ? *chainLocations : std::unordered_set<Location*>{}; }

    bool operator==(const Item& other) const;

    // English standard name; gameItemToName for an item without a world or without that text.
    std::string getName() const;
    // The color picks the variant as Text::selectVariant does; NONE leaves the text as it is.
    std::u16string getUTF16Name(const std::string& language, Text::Type type,
                                const Text::Color& color = Text::Color::NONE, bool withPlayer = false) const;
    std::string getUTF8Name(const std::string& language, Text::Type type,
                            const Text::Color& color = Text::Color::NONE, bool withPlayer = false) const;
    void setName(const std::string& language, Text::Type type, const std::string& text);

private:
    GameItem gameItemId = GameItem::INVALID;
    GameItem stashedId = GameItem::INVALID;
    bool majorItem = false;
    bool chartItem = false;
    // Shared between copies until one of them adds a location: items are copied into every
    // search, and few of them carry a chain.
    std::shared_ptr<std::unordered_set<Location*>> chainLocations;
    bool junkItem = false;
    bool fillerItem = false;
    bool defaultJunkItem = false;
    World* world = nullptr;
};

template <>
struct std::hash<Item> {
    size_t operator()(const Item& item) const noexcept {
        // Distinct for every item and world, so items of different worlds never share a hash.
        return static_cast<size_t>(static_cast<uint8_t>(item.getGameItemId())) |
               (static_cast<size_t>(static_cast<uint32_t>(item.getWorldId())) << 8);
    }
};
