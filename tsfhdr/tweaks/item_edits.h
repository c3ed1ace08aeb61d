// Edits of the main module's item tables: every item as a field item, the shop items'
// uniqueness bit and vertical offsets, the progressive item functions and the item ids of
// the dungeon items. Results as the other module edits: 1, 0 for another class, 7 after a
// failed store (earlier stores stay made).
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "command/RandoSession.h"
#include "filetypes/util/elfUtil.h"

// Item tables of the module.
inline uint32_t itemRecord36(uint8_t id) { return 0x101E4674 + 36u * id; }
inline uint32_t itemRecord28(uint8_t id) { return 0x101E6A74 + 28u * id; }
inline uint32_t itemEntry4(uint8_t id) { return 0x101E8674 + 4u * id; }
inline uint32_t itemDisplayEntry(uint8_t id) { return 0x1003A930 + 32u * id; }

// Field items: the record's first word, a relocation for it (section 9), 17 bytes copied
// from the look record (second target 0: none), the seven no-op words, the byte defaults
// of one 4-byte entry, the shop records' uniqueness bit.
EditAction fieldItemPointerEdit(uint32_t recordAddress, uint32_t pointer);
EditAction fieldItemRelocationEdit(uint32_t rOffset, uint32_t rInfo, uint32_t rAddend);
EditAction fieldItemCopyEdit(uint32_t source, uint32_t firstTarget, uint32_t secondTarget);
EditAction fieldItemNoOpEdit();
EditAction itemByteDefaultEdit(uint32_t entryAddress);
EditAction shopUniquenessBitEdit(uint32_t recordAddress);

// 20.0 as the vertical offset of an item whose offset is zero, unless it is exempt.
EditAction shopItemOffsetEdit(uint32_t entryAddress, std::unordered_set<uint8_t> exempt, uint8_t id);

// The progressive item functions (custom symbols looked up when the edit runs: one absent
// one is logged and nothing is written, 0) and six no-op words.
EditAction progressiveFunctionEdit();

// The dungeon items' own ids. Each kind is modelled on a base item: its id, its data address
// V and the word of its 4-byte entry. Dungeons by place: first, second, tower, stronghold,
// fifth, sixth (the stronghold has no keys).
enum struct DungeonItemKind : uint8_t { SmallKey, BigKey, DungeonMap, Compass };
struct DungeonItemBase {
  uint8_t id;
  uint32_t v;
  uint32_t kindWord;
};
DungeonItemBase dungeonItemBase(DungeonItemKind kind);
struct DungeonItemRow {
  uint8_t dungeon;
  DungeonItemKind kind;
  uint8_t id;
};
// The 22 rows, dungeon by dungeon, each small key, big key, map, compass.
const std::vector<DungeonItemRow>& dungeonItemRows();

// Dungeon items: the item-get function (symbol name by id, looked up when the edit runs),
// the tables' first word, and the copies from the base item with their relocations.
EditAction dungeonItemFunctionEdit(uint8_t id, std::unordered_map<uint8_t, std::string> symbolNames);
EditAction dungeonItemTableEdit(uint32_t a28, uint32_t v, uint32_t a36);
EditAction dungeonItemCopyEdit(Elf32_Rela first, Elf32_Rela second, uint32_t b36, uint32_t a36, uint32_t a28,
                               uint32_t b28, uint32_t a4, uint32_t kindWord);
