/*
 * Classifies an item when it is constructed and answers later questions from its flags, its id and
 * its world's settings. Names are not stored in the item but in the world's translation table
 * under the item's id, so an item without a world gets the plain id name or empty text. The set of
 * chain locations is shared between copies and duplicated before a shared one changes.
 */
#include "logic/item.hpp"

#include "logic/world.hpp"
#include "logic/world_internal.hpp"

Item::Item(GameItem id, World* w) : gameItemId(id), world(w) {
    if (GameItemSets::filler().count(id)) fillerItem = true;
    if (GameItemSets::junk().count(id)) {
        junkItem = defaultJunkItem = true;
        return;
    }
    // Hearts are junk from the start when the world begins with more than two: 3 takes this
    // branch, 2 does not, nor does an item without a world.
    if ((id == GameItem::HeartPiece || id == GameItem::HeartContainer) && world != nullptr &&
        world->getStartingHeartCount() > 2) {
        junkItem = defaultJunkItem = true;
        return;
    }
    if (isIslandChartId(id)) chartItem = true;
}

// Empties the stash as it restores, so a second call without a new setStashedId leaves the id
// INVALID.
void Item::restoreStashedId() {
    gameItemId = stashedId;
    stashedId = GameItem::INVALID;
}

void Item::addChainLocation(Location* location) {
    if (!chainLocations) {
        chainLocations = std::make_shared<std::unordered_set<Location*>>();
    } else if (chainLocations.use_count() > 1) {
        // Another item still holds this set, so it is cloned first; inserting in place would add
        // the location to that item too.
        chainLocations = std::make_shared<std::unordered_set<Location*>>(*chainLocations);
    }
    chainLocations->insert(location);
}

int Item::getWorldId() const { return world ? world->getWorldId() : -1; }

// Leaves defaultJunkItem alone, so the constructor's verdict can still be read after the change.
void Item::setAsMajorItem() {
    majorItem = true;
    junkItem = false;
}

void Item::setAsJunkItem() {
    majorItem = false;
    junkItem = true;
}

bool Item::isDungeonMap() const { return GameItemSets::dungeonMaps().count(gameItemId) != 0; }
bool Item::isCompass() const { return GameItemSets::compasses().count(gameItemId) != 0; }
bool Item::isSmallKey() const { return GameItemSets::smallKeys().count(gameItemId) != 0; }
bool Item::isBigKey() const { return GameItemSets::bigKeys().count(gameItemId) != 0; }

bool Item::isShardItem() const {
    const auto v = static_cast<uint8_t>(gameItemId);
    return v >= 97 && v <= 104;
}

bool Item::isValidItem() const { return gameItemId != GameItem::NOTHING && gameItemId != GameItem::INVALID; }

bool Item::isHintJunk() const {
    if (junkItem) return true;
    // A key that stays in its own dungeon says nothing worth hinting.
    if (world == nullptr) return false;
    const Settings& s = world->getSettings();
    if (isSmallKey() && s.dungeon_small_keys == DungeonItemPlacement::OwnDungeon) return true;
    if (isBigKey() && s.dungeon_big_keys == DungeonItemPlacement::OwnDungeon) return true;
    return false;
}

// Flags and chain locations don't count, which agrees with the hash: equal items must hash alike.
bool Item::operator==(const Item& other) const {
    return gameItemId == other.gameItemId && getWorldId() == other.getWorldId();
}

std::string Item::getName() const {
    if (world != nullptr) {
        const auto byId = world->itemTranslations.find(gameItemId);
        if (byId != world->itemTranslations.end()) {
            const auto lang = byId->second.find("English");
            if (lang != byId->second.end()) {
                const auto name = lang->second.names.find(Text::Type::STANDARD);
                if (name != lang->second.names.end()) return name->second;
            }
        }
    }
    return gameItemToName(gameItemId);
}

std::u16string Item::getUTF16Name(const std::string& language, Text::Type type, const Text::Color& color,
                                  bool withPlayer) const {
    std::string utf8;
    // Unlike the find calls in getName, operator[] adds an empty entry for a missing text, and the
    // name is then empty.
    if (world != nullptr) utf8 = world->itemTranslations[gameItemId][language].names[type];
    std::u16string text = Text::selectVariant(Utility::Str::toUTF16(utf8), color);
    // World ids count from 0 and players from 1, so world 0 reads as Player 1.
    if (withPlayer) text += Utility::Str::toUTF16(" for Player " + std::to_string(getWorldId() + 1));
    return text;
}

std::string Item::getUTF8Name(const std::string& language, Text::Type type, const Text::Color& color,
                              bool withPlayer) const {
    return Utility::Str::toUTF8(getUTF16Name(language, type, color, withPlayer));
}

void Item::setName(const std::string& language, Text::Type type, const std::string& text) {
    if (world != nullptr) world->itemTranslations[gameItemId][language].names[type] = text;
}
