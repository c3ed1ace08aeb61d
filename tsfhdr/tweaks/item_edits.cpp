/*
 * Builds the edits that change item data and item code in the game's main module. Each function
 * captures its arguments by value in an action on an ELF, so calling it changes nothing until that
 * action runs. Actions turn guest addresses into section offsets, store words, bytes or
 * relocations there, and report a failed store instead of carrying on. The last two functions
 * supply fixed data about dungeon items.
 */
#include "tweaks/item_edits.h"

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "tweaks/code_edits.h"
#include "tweaks/edit_support.h"

namespace {
using FileTypes::ELF;

template <class Body>
EditAction moduleEdit(const char* name, Body body) {
  return editOf<ELF>(name, std::move(body));
}

// Addresses here are the module's guest addresses; the result is the section and offset that the
// elfUtil calls take.
SectionOffset at(const ELF& elf, uint32_t address) { return elfUtil::locateAddress(elf, address); }

// Copies count bytes between two guest addresses; a source that cannot be read whole is a
// failed store like a target that cannot be written.
bool copyBytes(ELF& elf, uint32_t from, uint32_t to, uint32_t count) {
  const auto bytes = readModuleBytes(elf, from, count);
  // Reading the target first proves that the full range exists before a byte is stored. The source
  // is already buffered by then, so overlapping ranges copy correctly.
  if (!bytes || !readModuleBytes(elf, to, count)) return false;
  return elfUtil::putBytes(elf, at(elf, to), *bytes) == ELFError::NONE;
}

// Needs a variable named elf in scope and returns from the enclosing lambda. As a macro it makes
// __LINE__ the line of the failing copy, which a function could not; the do/while makes it a
// single statement.
#define COPY_CHECKED(from, to, count)              \
  do {                                             \
    if (!copyBytes(elf, (from), (to), (count))) {  \
      return ::rpxFailure(__LINE__);               \
    }                                              \
  } while (false)
}  // namespace

EditAction fieldItemPointerEdit(uint32_t recordAddress, uint32_t pointer) {
  return moduleEdit("field item pointer", [recordAddress, pointer](ELF& elf) {
    RPX_CHECKED(elfUtil::putU32(elf, at(elf, recordAddress), pointer));
    return editDone();
  });
}

EditAction fieldItemRelocationEdit(uint32_t rOffset, uint32_t rInfo, uint32_t rAddend) {
  return moduleEdit("field item relocation", [rOffset, rInfo, rAddend](ELF& elf) {
    // The addend arrives unsigned and is stored signed with the same bits: 0xFFFFFFFC becomes -4.
    RPX_CHECKED(elfUtil::appendRelocation(elf, 9, {rOffset, rInfo, static_cast<int32_t>(rAddend)}));
    return editDone();
  });
}

// The two targets have different layouts. The second uses the source's own offsets, +8 and +28,
// while in the first the same fields sit at +4 and +20. A second target of 0 means there is none.
EditAction fieldItemCopyEdit(uint32_t source, uint32_t firstTarget, uint32_t secondTarget) {
  return moduleEdit("field item copy", [source, firstTarget, secondTarget](ELF& elf) {
    COPY_CHECKED(source + 8, firstTarget + 4, 13);
    COPY_CHECKED(source + 28, firstTarget + 20, 4);
    if (secondTarget != 0) {
      COPY_CHECKED(source + 8, secondTarget + 8, 13);
      COPY_CHECKED(source + 28, secondTarget + 28, 4);
    }
    return editDone();
  });
}

EditAction fieldItemNoOpEdit() {
  return moduleEdit("field item no-ops", [](ELF& elf) {
    // 0x60000000 is the PowerPC no-op, so each listed instruction is replaced in place and the
    // code around it keeps its addresses.
    for (const uint32_t address : {0x0255220C, 0x02552214, 0x0255221C, 0x02552224, 0x0255222C, 0x02552234, 0x02552450})
      RPX_CHECKED(elfUtil::putU32(elf, at(elf, address), 0x60000000));
    return editDone();
  });
}

EditAction itemByteDefaultEdit(uint32_t entryAddress) {
  return moduleEdit("item byte defaults", [entryAddress](ELF& elf) {
    // The two bytes are judged separately and a value already set is kept: 00 1E becomes 28 1E.
    // Running the edit again changes nothing more.
    if (elfUtil::getU8(elf, at(elf, entryAddress + 1)) == 0)
      RPX_CHECKED(elfUtil::putU8(elf, at(elf, entryAddress + 1), 0x28));
    if (elfUtil::getU8(elf, at(elf, entryAddress + 2)) == 0)
      RPX_CHECKED(elfUtil::putU8(elf, at(elf, entryAddress + 2), 0x28));
    return editDone();
  });
}

EditAction shopUniquenessBitEdit(uint32_t recordAddress) {
  return moduleEdit("shop uniqueness bit", [recordAddress](ELF& elf) {
    // Read first so that the mask clears bit 0x02 alone: 0x07 becomes 0x05.
    const uint8_t flags = elfUtil::getU8(elf, at(elf, recordAddress + 12));
    RPX_CHECKED(elfUtil::putU8(elf, at(elf, recordAddress + 12), flags & 0xFD));
    return editDone();
  });
}

EditAction shopItemOffsetEdit(uint32_t entryAddress, std::unordered_set<uint8_t> exempt, uint8_t id) {
  return moduleEdit("shop item offset", [entryAddress, exempt = std::move(exempt), id](ELF& elf) {
    const SectionOffset place = at(elf, entryAddress + 16);
    // +0 and -0 are both zero: only the sign bit may be set.
    const std::vector<uint8_t> bytes = elfUtil::getBytes(elf, place, 4);
    if (bytes.size() != 4) return EDIT_FAILURE("TweakError::UNEXPECTED_VALUE");
    // The word is big-endian, so the sign is the top bit of the first byte: 80 00 00 00 is -0 and
    // passes, while 41 A0 00 00, which is 20.0, does not. An offset that is already set is
    // therefore kept.
    const bool zero = (bytes[0] & 0x7F) == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0;
    if (!zero || exempt.count(id) != 0) return editDone();
    RPX_CHECKED(elfUtil::putFloat(elf, place, 20.0f));
    return editDone();
  });
}

EditAction progressiveFunctionEdit() {
  return moduleEdit("progressive item functions", [](ELF& elf) {
    struct Row {
      const char* symbol;
      std::vector<uint32_t> offsets;
      int line;
    };
    // Each offset is that of an addend inside section 9, whose relocation entries are 12 bytes
    // with the addend at +8: 0x1DCFC is 10175 * 12 + 8. All offsets of a row get the same
    // function, so every level of an item runs the same code. The line is kept so that a failed
    // store can be traced to its row.
    static const std::array<Row, 9> rows{{
        {"progressive_sword_item_func", {0x1DCFC, 0x1DD08, 0x1DD14, 0x1DD38, 0x1DD44}, __LINE__},
        {"progressive_shield_item_func", {0x1DD20, 0x1DD2C}, __LINE__},
        {"progressive_bow_item_func", {0x1DC30, 0x1DCD8, 0x1DCE4}, __LINE__},
        {"progressive_wallet_item_func", {0x1E260, 0x1E26C}, __LINE__},
        {"progressive_bomb_bag_item_func", {0x1E278, 0x1E284}, __LINE__},
        {"progressive_quiver_item_func", {0x1E290, 0x1E29C}, __LINE__},
        {"progressive_camera_item_func", {0x1DC00, 0x1DC24}, __LINE__},
        {"progressive_sail_item_func", {0x1DFF0, 0x1DFFC}, __LINE__},
        {"progressive_magic_meter_item_func", {0x1E2A8, 0x1E2B4}, __LINE__},
    }};
    // Every symbol first: a missing one leaves the module as it was.
    std::vector<ModuleStore> stores;
    for (const Row& row : rows) {
      const auto address = SYMBOL_FOR_EDIT(row.symbol);
      if (!address) return missingSymbol(row.symbol);
      // The addend is stored relative to kCodeBase, not as a full address.
      for (const uint32_t offset : row.offsets) stores.push_back({9, offset, *address - kCodeBase, 4, row.line});
    }
    // These carry section 0 and a full guest address, unlike the rows above with section 9 and an
    // offset into it.
    static const std::vector<ModuleStore> noOps{
        {0, 0x0254E8C4, 0x60000000, 4, __LINE__}, {0, 0x0254E8CC, 0x60000000, 4, __LINE__},
        {0, 0x0254E66C, 0x60000000, 4, __LINE__}, {0, 0x0254E674, 0x60000000, 4, __LINE__},
        {0, 0x0254E96C, 0x60000000, 4, __LINE__}, {0, 0x0254E97C, 0x60000000, 4, __LINE__},
    };
    stores.insert(stores.end(), noOps.begin(), noOps.end());
    return runStores(elf, stores);
  });
}

EditAction dungeonItemFunctionEdit(uint8_t id, std::unordered_map<uint8_t, std::string> symbolNames) {
  return moduleEdit("dungeon item function", [id, symbolNames = std::move(symbolNames)](ELF& elf) {
    // An id without an entry in the map fails the edit before the module is touched.
    const auto name = symbolNames.find(id);
    if (name == symbolNames.end()) return EDIT_FAILURE("TweakError::MISSING_SYMBOL");
    const auto address = SYMBOL_FOR_EDIT(name->second);
    if (!address) return missingSymbol(name->second);
    RPX_CHECKED(elfUtil::putU32(elf, elfUtil::locateAddressIn(elf, itemGetAddendOffset(id), 9), *address - kCodeBase));
    return editDone();
  });
}

EditAction dungeonItemTableEdit(uint32_t a28, uint32_t v, uint32_t a36) {
  return moduleEdit("dungeon item tables", [a28, v, a36](ELF& elf) {
    RPX_CHECKED(elfUtil::putU32(elf, at(elf, a28), v));
    RPX_CHECKED(elfUtil::putU32(elf, at(elf, a36), v));
    return editDone();
  });
}

// The copies join up without gaps. a36 receives bytes 8 to 35 from b36, in runs of 13, 7, 4 and 4.
// a28 receives bytes 4 to 27: 4 to 16 and 20 to 23 from b36, shifted to the shorter layout, and 17
// to 19 and 24 to 27 from b28. The first four bytes of both records are not copied.
EditAction dungeonItemCopyEdit(Elf32_Rela first, Elf32_Rela second, uint32_t b36, uint32_t a36, uint32_t a28,
                               uint32_t b28, uint32_t a4, uint32_t kindWord) {
  return moduleEdit("dungeon item copy", [=](ELF& elf) {
    RPX_CHECKED(elfUtil::appendRelocation(elf, 9, first));
    RPX_CHECKED(elfUtil::appendRelocation(elf, 9, second));
    COPY_CHECKED(b36 + 8, a36 + 8, 13);
    COPY_CHECKED(b36 + 8, a28 + 4, 13);
    COPY_CHECKED(b36 + 28, a36 + 28, 4);
    COPY_CHECKED(b36 + 28, a28 + 20, 4);
    COPY_CHECKED(b36 + 21, a36 + 21, 7);
    COPY_CHECKED(b36 + 32, a36 + 32, 4);
    COPY_CHECKED(b28 + 17, a28 + 17, 3);
    COPY_CHECKED(b28 + 24, a28 + 24, 4);
    RPX_CHECKED(elfUtil::putU32(elf, at(elf, a4), kindWord));
    return editDone();
  });
}

DungeonItemBase dungeonItemBase(DungeonItemKind kind) {
  switch (kind) {
    case DungeonItemKind::SmallKey:
      return {0x15, 0x1004E448, 0x14281E05};
    case DungeonItemKind::BigKey:
      return {0x4E, 0x1004E698, 0x00282805};
    case DungeonItemKind::DungeonMap:
      return {0x4C, 0x1004E4B8, 0x00282800};
    case DungeonItemKind::Compass:
      break;
  }
  // The compass leaves the switch to return here, which gives the function a result on every path.
  // A new kind without its own case would also get the compass's values.
  return {0x4D, 0x1004E4B0, 0x00282800};
}

const std::vector<DungeonItemRow>& dungeonItemRows() {
  using K = DungeonItemKind;
  // The ids are not consecutive (0x41 is followed by 0x5A), so they must be taken from the rows,
  // not computed. Index 3 has a map and a compass but no keys, so code using the table cannot
  // assume four rows per dungeon.
  static const std::vector<DungeonItemRow> rows{
      {0, K::SmallKey, 0x40}, {0, K::BigKey, 0x41}, {0, K::DungeonMap, 0x5A}, {0, K::Compass, 0x5B},
      {1, K::SmallKey, 0x5C}, {1, K::BigKey, 0x5D}, {1, K::DungeonMap, 0x5E}, {1, K::Compass, 0x5F},
      {2, K::SmallKey, 0x60}, {2, K::BigKey, 0x73}, {2, K::DungeonMap, 0x74}, {2, K::Compass, 0x75},
      {3, K::DungeonMap, 0x76}, {3, K::Compass, 0x81},
      {4, K::SmallKey, 0x84}, {4, K::BigKey, 0x85}, {4, K::DungeonMap, 0x86}, {4, K::Compass, 0x87},
      {5, K::SmallKey, 0x88}, {5, K::BigKey, 0x89}, {5, K::DungeonMap, 0x8A}, {5, K::Compass, 0x8B},
  };
  return rows;
}
