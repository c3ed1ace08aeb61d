// Patch-diff files: YAML lists of bytes ("Data", guest address to bytes) and relocation
// records ("Relocations") for the main module. Apply_Patch reads one file and queues its
// edits on the module; the two edits are public because other main-module tweaks use them.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "command/EditResult.h"
#include "filetypes/elf.h"
#include "tweaks/tweak_error.h"
#include "utility/paths.h"

// The main module's game-file path.
inline constexpr const char* kMainModulePath = "code/ostra.rpx@RPX@ELF";
// The code size the main module declares: section 2 never grows past it.
inline constexpr uint32_t kDeclaredCodeSize = 0x02080000;

// A file that cannot be read or has no changes fails the run: the cause names it and why.
TweakError Apply_Patch(const std::filesystem::path& file);

// The relocation section (7, 8 or 9) that a record for this target address goes to.
uint16_t relocationSectionFor(uint32_t rOffset);

// Grows section 2 so the bytes land at address, refusing growth that would reach another
// section's addresses or make the section larger than the declared code size.
ELFError growCodeSection(FileTypes::ELF& elf, uint32_t address, const std::string& bytes);

// A "Data" map converted to address and bytes; converted is false when an entry did not
// convert (the blocks before it are kept), and applying then fails after writing them.
struct PatchBlocks {
  struct Block {
    uint32_t address = 0;
    std::string bytes;
  };
  std::vector<Block> blocks;
  bool converted = true;
};
PatchBlocks convertPatchData(const YAML::Node& data);
EditResult applyPatchBlocks(FileTypes::ELF& elf, const PatchBlocks& blocks);
EditResult applyRelocation(FileTypes::ELF& elf, uint32_t rOffset, uint32_t rInfo, uint32_t rAddend);

// A checked patch-diff file, given relative to the data folder: a failure is passed on
// with the caller's own line.
#define PATCH_CHECKED(relativePath)                                                            \
  do {                                                                                         \
    if (const TweakError e_ = ::Apply_Patch(::Utility::getDataPath() / (relativePath));        \
        e_ != TweakError::NONE) {                                                              \
      LOG_PASSED_ON();                                                                         \
      return e_;                                                                               \
    }                                                                                          \
  } while (false)
