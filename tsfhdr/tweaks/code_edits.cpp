/*
 * Builds the edit actions that patch the main module, either by storing bytes or by clearing
 * relocation entries. A factory here only packages its values into a closure, and the module
 * changes when the returned action later runs on it. Constant patches are kept as static store
 * lists handed to runStores, while patches that depend on settings, ids or symbols compute their
 * values in the closure. Each store carries a source line, so entries of one list stay
 * distinguishable.
 */
#include "tweaks/code_edits.h"

#include <bit>

#include "seedgen/settings.h"
#include "utility/endian.h"

namespace {
using FileTypes::ELF;

// Shared by all factories below. The body outlives the factory call, so it must own what it
// captures or refer to static data.
template <class Body>
EditAction moduleEdit(const char* name, Body body) {
  return editOf<ELF>(name, std::move(body));
}

// Captures the list by reference, so pass only lists that live as long as the action, such as the
// function-local statics here. A temporary would dangle by the time the edit runs.
EditAction storeListEdit(const char* name, const std::vector<ModuleStore>& stores) {
  return moduleEdit(name, [&stores](ELF& elf) { return runStores(elf, stores); });
}

// The offset is that of the r_addend field, 8 bytes into a 12-byte relocation entry: 0x14EC04 is
// 12 * 114261 + 8. A word that a relocation fills is changed through its addend, because
// relocating would overwrite a value stored at the target itself.
ModuleStore addend7(uint32_t offset, uint32_t value, int line) { return {7, offset, value, 4, line}; }
ModuleStore word(uint32_t address, uint32_t value, int line) { return {0, address, value, 4, line}; }
ModuleStore half(uint32_t address, uint16_t value, int line) { return {0, address, value, 2, line}; }

// The caller passes its own __LINE__; taken here, it would be the same for every edit.
EditResult storeOne(ELF& elf, uint32_t address, uint32_t value, uint8_t width, int line) {
  return runStores(elf, {{0, address, value, width, line}});
}
}  // namespace

const std::vector<ModuleStore>& crawlSpeedStores() {
  static const std::vector<ModuleStore> stores{
      addend7(0x14EC04, 0x000355C4, __LINE__),
      addend7(0x14EC4C, 0x000355C4, __LINE__),
  };
  return stores;
}

const std::vector<ModuleStore>& grappleAnimationStores() {
  // In the two addi words the low 16 bits are the immediate, so adding 12 instead of 10 would make
  // the first one 0x394B000C.
  static const std::vector<ModuleStore> stores{
      word(0x02170250, 0x394B000A, __LINE__),  // addi r10, r11, 10
      addend7(0x075170, 0x00010FFC, __LINE__),
      word(0x100110C8, 0x41C80000, __LINE__),  // 25.0f
      word(0x021711D4, 0x390B0006, __LINE__),  // addi r8, r11, 6
  };
  return stores;
}

const std::vector<ModuleStore>& blockMoveAnimationStores() {
  static const std::vector<ModuleStore> stores = [] {
    std::vector<ModuleStore> s{
        addend7(0x153B00, 0x00035AAC, __LINE__),
        addend7(0x153B48, 0x00035AAC, __LINE__),
    };
    // The end address is included: 0x101CBB78 - 0x101CB428 is 0x750, or 12 steps of 0x9C, which
    // makes 13 records and 26 halfword stores.
    for (uint32_t record = 0x101CB428; record <= 0x101CBB78; record += 0x9C) {
      s.push_back(half(record + 0, 0x000C, __LINE__));
      s.push_back(half(record + 6, 0x000C, __LINE__));
    }
    return s;
  }();
  return stores;
}

const std::vector<ModuleStore>& miscAnimationStores() {
  static const std::vector<ModuleStore> stores{
      addend7(0x148820, 0x000358D8, __LINE__), addend7(0x1482A4, 0x00035124, __LINE__),
      addend7(0x148430, 0x000358D8, __LINE__), addend7(0x148310, 0x00035AAC, __LINE__),
      addend7(0x14E2D4, 0x00035530, __LINE__),
      word(0x02508B50, 0x3880000A, __LINE__),  // li r4, 10
  };
  return stores;
}

EditAction crawlSpeedEdit() { return storeListEdit("crawl speed", crawlSpeedStores()); }
EditAction grappleAnimationSpeedEdit() { return storeListEdit("grapple animation speed", grappleAnimationStores()); }
EditAction blockMoveAnimationEdit() { return storeListEdit("block move animation", blockMoveAnimationStores()); }
EditAction miscAnimationsEdit() { return storeListEdit("misc animations", miscAnimationStores()); }

EditAction gameVariableEdit(bool value, uint32_t address) {
  return moduleEdit("game variable", [value, address](ELF& elf) {
    if (value) return storeOne(elf, address, 0x01, 1, __LINE__);
    return storeOne(elf, address, 0x00, 1, __LINE__);
  });
}

EditAction casualClothesEdit(uint32_t address) {
  return moduleEdit("casual clothes", [address](ELF& elf) { return storeOne(elf, address, 0x00, 1, __LINE__); });
}

// Takes one byte more than there are ids: two ids fill address and address + 1, and 0xFF goes to
// address + 2. An empty list writes just the 0xFF at address.
EditAction startingGearEdit(std::vector<uint8_t> ids, uint32_t address) {
  return moduleEdit("starting gear", [ids = std::move(ids), address](ELF& elf) {
    for (size_t i = 0; i < ids.size(); ++i)
      RPX_CHECKED(elfUtil::putU8(elf, elfUtil::locateAddress(elf, address + static_cast<uint32_t>(i)), ids[i]));
    RPX_CHECKED(elfUtil::putU8(elf, elfUtil::locateAddress(elf, address + static_cast<uint32_t>(ids.size())), 0xFF));
    return editDone();
  });
}

EditAction stoneHeadEdit() {
  return moduleEdit("stone head", [](ELF& elf) {
    constexpr uint32_t kAddress = 0x101CA100;
    const SectionOffset place = elfUtil::locateAddress(elf, kAddress);
    // The word is read first because only bit 0x80 may change: a stored value of 0xC1 becomes
    // 0x41, and the other 31 bits are kept.
    const uint32_t stored = Endian::swap32(elfUtil::getU32(elf, place));
    RPX_CHECKED(elfUtil::putU32(elf, elfUtil::locateAddress(elf, kAddress), stored & ~uint32_t{0x80}));
    return editDone();
  });
}

std::array<uint8_t, 5> preferenceBytes(const Settings& settings) {
  return {static_cast<uint8_t>(settings.target_type), static_cast<uint8_t>(settings.camera),
          static_cast<uint8_t>(settings.first_person_camera), static_cast<uint8_t>(settings.gyroscope),
          static_cast<uint8_t>(settings.ui_display)};
}

EditAction preferenceEdit(std::array<uint32_t, 5> addresses, const Settings& settings) {
  // The bytes are taken from the settings now, so the action holds no reference to them and later
  // changes to the settings don't reach it.
  return moduleEdit("in-game preferences", [addresses, values = preferenceBytes(settings)](ELF& elf) {
    static constexpr int kRowLines[5] = {
        __LINE__,
        __LINE__,
        __LINE__,
        __LINE__,
        __LINE__,
    };
    std::vector<ModuleStore> stores;
    for (size_t row = 0; row < 5; ++row) stores.push_back({0, addresses[row], values[row], 1, kRowLines[row]});
    return runStores(elf, stores);
  });
}

EditAction codeSizeEdit() {
  // Static because storeListEdit keeps a reference to it after this function returns.
  static const std::vector<ModuleStore> stores{
      {32, 4, 0x00909510, 4, __LINE__},
      {32, 28, 0x00379000, 4, __LINE__},
  };
  return storeListEdit("code size", stores);
}

EditAction relocationClearingEdit() {
  return moduleEdit("relocation clearing", [](ELF& elf) {
    // These offsets name the start of an entry, not its addend, so they are multiples of 12:
    // 1837800 is 12 * 153150.
    RPX_CHECKED(elfUtil::clearRelocation(elf, {7, 1837800}));
    RPX_CHECKED(elfUtil::clearRelocation(elf, {7, 1442340}));
    RPX_CHECKED(elfUtil::clearRelocation(elf, {7, 1677396}));
    return editDone();
  });
}

EditAction swordlessRelocationEdit() {
  return moduleEdit("swordless relocation", [](ELF& elf) {
    RPX_CHECKED(elfUtil::clearRelocation(elf, {7, 1842900}));
    return editDone();
  });
}

EditAction spinItemEdit(std::string symbolName) {
  return moduleEdit("spin-attack item", [symbolName = std::move(symbolName)](ELF& elf) {
    // Looked up when the action runs, so the symbols must be loaded by then, though not yet when
    // the edit is made.
    const auto address = SYMBOL_FOR_EDIT(symbolName);
    if (!address) return missingSymbol(symbolName);
    // 0x1E254 is the offset itemGetAddendOffset gives for id 170: 0x1DA5C + 12 * 170. The addend
    // is relative to the code base, so a symbol at 0x02001234 is stored as 0x1234.
    RPX_CHECKED(elfUtil::putU32(elf, elfUtil::locateAddressIn(elf, 0x1E254, 9), *address - kCodeBase));
    return editDone();
  });
}

EditAction startingHealthEdit(uint32_t address, uint16_t quarterHearts) {
  return moduleEdit("starting health",
                    [address, quarterHearts](ELF& elf) { return storeOne(elf, address, quarterHearts, 2, __LINE__); });
}

EditAction startingMagicEdit(uint32_t address, uint8_t magic) {
  return moduleEdit("starting magic", [address, magic](ELF& elf) { return storeOne(elf, address, magic, 1, __LINE__); });
}

EditAction damageMultiplierEdit(uint32_t address, float multiplier) {
  return moduleEdit("damage multiplier", [address, multiplier](ELF& elf) {
    // Stores the float's bit pattern, not a converted integer: 2.0f is written as 0x40000000.
    return storeOne(elf, address, std::bit_cast<uint32_t>(multiplier), 4, __LINE__);
  });
}

EditAction pigColorEdit(uint32_t address, uint8_t color) {
  return moduleEdit("pig colour", [address, color](ELF& elf) { return storeOne(elf, address, color, 1, __LINE__); });
}

EditAction statueRelocationEdit(uint32_t relocationOffset, uint32_t symbolAddress) {
  return moduleEdit("statue item-get function", [relocationOffset, symbolAddress](ELF& elf) {
    // The subtraction is unsigned, so the symbol must not lie below kCodeBase, or the addend wraps
    // to a huge value.
    return runStores(elf, {{9, relocationOffset, symbolAddress - kCodeBase, 4, __LINE__}});
  });
}

EditAction statueRewardColourEdit() {
  return moduleEdit("statue reward colour", [](ELF& elf) { return storeOne(elf, 0x101E6068, 7, 1, __LINE__); });
}
