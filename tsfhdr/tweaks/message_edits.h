// Edits of the message files (MSBT): instant text, replaced texts, the hint givers' and the
// boat companion's hints, the difficulty message, the charts' item-get messages, and the
// messages that new items add. Each returns 1 when done, 0 for a file of another class or
// a message it needs and does not find (logged), 7 for a failed store into the module.
#pragma once
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "command/RandoSession.h"

class Item;
class World;
struct Hint;

using TextByLanguage = std::unordered_map<std::string, std::u16string>;

// Every message shown at once: attribute byte 2 set, three kinds of wait tag removed.
EditAction instantTextEdit();

// The message file that holds a label ("content/Common/Pack/...@MSBT"); none for a label
// that is not a decimal number.
std::optional<std::string> messageFileForLabel(const std::string& label, const std::string& language);
EditAction textReplacementEdit(std::string language, std::string label, TextByLanguage texts);

// Boat companion: the number of its last hint message (3443 + count) into the module, its
// message texts, the switch to the alternative text and that text (message "03447").
EditAction lastHintMessageNumberEdit(uint32_t address, uint64_t count);
EditAction messageTextEdit(std::string label, std::u16string text);
EditAction alternativeHintSwitchEdit(uint32_t address);
EditAction alternativeHintTextEdit(std::u16string text);

// Hint givers: the texts are composed when the edit runs, from the world (alive and
// unchanged until the repack). The greeting is the speaker tag and the exclamation of the
// game data; the turning edit turns the hint-giver actors of a room towards an island.
std::u16string hintGiverGreeting(const std::u16string& exclamation);
std::u16string composeHints(const std::list<Hint>& hints, const std::string& language, const std::u16string& greeting);
EditAction hintGiverMessageEdit(const World* world, std::string language);
EditAction bowHintGiverMessageEdit(const World* world, std::string language);
// The y rotation that faces the centre of ocean sector `island` (1-49) from (x, z).
uint16_t angleTowardsSector(float x, float z, uint8_t island);
EditAction hintGiverTurningEdit(uint8_t island);

// The multiplier as the difficulty message writes it ("3x"; defined for any float).
std::u16string damageMultiplierText(float multiplier);
EditAction damageMessageEdit(std::string language, float multiplier);

// Chart items: the item name in the item-get message from the language's start position up
// to the first '!'.
size_t chartNameStart(const std::string& language);
EditAction chartMessageEdit(uint8_t id, size_t start, std::u16string name);

// The chart items: 204 to 254 less 219 and 220.
const std::vector<uint8_t>& chartItemIds();

// The magic meter's notice "00278", modelled on "00279".
EditAction magicMessageEdit(TextByLanguage texts, std::string language);

// A dungeon item's item-get message, modelled on the base item's; the name is read from the
// world item when the edit is made (the world's name tables are not shared across workers).
const TextByLanguage& itemGetPrefixes();
std::u16string dungeonItemMessageText(const std::u16string& prefix, const std::u16string& itemName);
EditAction dungeonItemMessageEdit(uint8_t id, uint8_t base, TextByLanguage prefixes, std::string language,
                                  const Item& item);
