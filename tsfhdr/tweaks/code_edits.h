// Edits of the main module ("code/ostra.rpx@RPX@ELF") that store fixed words, settings
// values and custom symbol addresses: movement and animation speeds, game variables and the
// starting gear, the stone heads, the preferences, the code size, the necessary relocation
// fixes, the start values and the statue rewards. Each returns 1, 0 for a file of another
// class, or 7 after the first failed store (earlier stores stay made).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "command/RandoSession.h"
#include "tweaks/edit_support.h"

struct Settings;

// The fixed store lists, as data (the speed edits, the stone head's neighbours, ...).
const std::vector<ModuleStore>& crawlSpeedStores();
const std::vector<ModuleStore>& grappleAnimationStores();
const std::vector<ModuleStore>& blockMoveAnimationStores();
const std::vector<ModuleStore>& miscAnimationStores();

EditAction crawlSpeedEdit();
EditAction grappleAnimationSpeedEdit();
EditAction blockMoveAnimationEdit();
EditAction miscAnimationsEdit();

// Game variables: 0x01 when the value is true, else 0x00; the casual clothes always 0x00.
EditAction gameVariableEdit(bool value, uint32_t address);
EditAction casualClothesEdit(uint32_t address);
// The ids in order, then 0xFF.
EditAction startingGearEdit(std::vector<uint8_t> ids, uint32_t address);

EditAction stoneHeadEdit();
// The low bytes of the five preference fields, in the order of the addresses: target type,
// camera, first-person camera, gyroscope, UI display.
std::array<uint8_t, 5> preferenceBytes(const Settings& settings);
EditAction preferenceEdit(std::array<uint32_t, 5> addresses, const Settings& settings);
EditAction codeSizeEdit();

// The relocations the patched code no longer wants, and the spin-attack item's function
// (looked up by name when the edit runs; absent: logged, nothing written, 0).
EditAction relocationClearingEdit();
EditAction swordlessRelocationEdit();
EditAction spinItemEdit(std::string symbolName);

EditAction startingHealthEdit(uint32_t address, uint16_t quarterHearts);
EditAction startingMagicEdit(uint32_t address, uint8_t magic);
EditAction damageMultiplierEdit(uint32_t address, float multiplier);
EditAction pigColorEdit(uint32_t address, uint8_t color);

// The r_addend of a statue item's item-get relocation: the symbol address less the code base.
EditAction statueRelocationEdit(uint32_t relocationOffset, uint32_t symbolAddress);
EditAction statueRewardColourEdit();

// Offsets into the relocation sections and the code section's base.
inline constexpr uint32_t kCodeBase = 0x02000000;
inline uint32_t itemGetAddendOffset(uint8_t id) { return 0x1DA5C + 12u * id; }
