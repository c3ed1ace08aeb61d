/*
 * Turns a YAML patch file into edits on the main module: byte blocks written at guest addresses,
 * and relocation records appended to the section that their target address picks. Apply_Patch
 * parses and converts at once, while the queued edits carry their own copies of the values and
 * touch the ELF only when they run. A block that starts inside a section overwrites bytes in
 * place; one outside goes to growCodeSection, which checks how far section 2 may reach before
 * extending it.
 */
#include "tweaks/patch_diff.h"

#include <algorithm>
#include <vector>

#include "command/EditFrame.h"
#include "command/RandoSession.h"
#include "command/FolderRelation.h"
#include "filetypes/util/elfUtil.h"
#include "platform/utf8_path.h"
#include "tweaks/edit_support.h"
#include "utility/error_log.h"
#include "utility/file.h"
#include "utility/string.h"
#include "utility/yaml.h"

namespace {
// Holds a return, so it ends the enclosing edit, and as a macro it reports the line of the check
// that failed.
#define RPX_FAIL() return rpxFailure(__LINE__)

bool readU32(const YAML::Node& node, uint32_t& out) {
  if (!node.IsDefined()) return false;
  // Plain decimals of up to nine digits (every byte value) read the same as yaml-cpp's
  // stream conversion, which is far slower; anything else goes through it.
  if (node.IsScalar()) {
    const std::string& text = node.Scalar();
    // Nine digits reach at most 999999999, so the sum below cannot overflow 32 bits. A leading
    // zero, as in 010 or 0x10, is left to yaml-cpp, which may read it in another base.
    if (!text.empty() && text.size() <= 9 && (text[0] != '0' || text.size() == 1)) {
      uint32_t value = 0;
      bool digits = true;
      for (const char c : text) {
        if (c < '0' || c > '9') {
          digits = false;
          break;
        }
        value = value * 10 + static_cast<uint32_t>(c - '0');
      }
      if (digits) {
        out = value;
        return true;
      }
    }
  }
  return YAML::convert<uint32_t>::decode(node, out);
}

// The byte values of one "Data" entry; false when the value is no sequence of 0-255.
bool readBytes(const YAML::Node& value, std::string& out) {
  if (!value.IsSequence()) return false;
  out.reserve(value.size());
  for (const auto& element : value) {
    uint32_t byte = 0;
    // A value of 256 fails the entry instead of being cut to 0.
    if (!readU32(element, byte) || byte > 0xFF) return false;
    out.push_back(static_cast<char>(byte));
  }
  return true;
}

// Ends are exclusive, so ranges that merely touch, such as 0x10-0x20 and 0x20-0x30, do not
// overlap.
bool overlaps(uint64_t aStart, uint64_t aEnd, uint64_t bStart, uint64_t bEnd) {
  return aStart < bEnd && bStart < aEnd;
}
}  // namespace

uint16_t relocationSectionFor(uint32_t rOffset) {
  // Each bound belongs to the upper range: 0x1018C0BF gives section 8 and 0x1018C0C0 gives 9.
  if (rOffset < 0x10000000) return 7;
  if (rOffset < 0x1018C0C0) return 8;
  return 9;
}

ELFError growCodeSection(FileTypes::ELF& elf, uint32_t address, const std::string& bytes) {
  if (elf.sections.size() > 2 && address >= elf.sections[2].shdr.sh_addr) {
    const Elf32_Shdr& code = elf.sections[2].shdr;
    // The 64-bit sums keep an end past 0xFFFFFFFF from wrapping to a small address and passing the
    // checks.
    const uint64_t oldEnd = uint64_t(code.sh_addr) + code.sh_size;
    const uint64_t newEnd = uint64_t(address) + bytes.size();
    // Measured from the section's start, so a gap between its old end and the address counts too.
    // A start of 0x02000000 would allow an end of up to 0x04080000.
    if (newEnd - code.sh_addr > kDeclaredCodeSize) return ELFError::INDEX_OUT_OF_RANGE;
    for (const ELFSection& other : elf.sections) {
      // Sections without an address or a size take up no guest memory, so growth cannot reach
      // them.
      if (&other == &elf.sections[2] || other.shdr.sh_addr == 0 || other.shdr.sh_size == 0) continue;
      const uint64_t start = other.shdr.sh_addr;
      if (overlaps(oldEnd, newEnd, start, start + other.shdr.sh_size)) return ELFError::INDEX_OUT_OF_RANGE;
    }
  }
  return elf.extendSectionAt(2, address, bytes);
}

PatchBlocks convertPatchData(const YAML::Node& data) {
  PatchBlocks blocks;
  // A Data key with no value is valid and gives an edit that changes nothing.
  if (data.IsNull()) return blocks;
  if (!data.IsMap()) {
    blocks.converted = false;
    return blocks;
  }
  for (const auto& pair : data) {
    PatchBlocks::Block block;
    if (!readU32(pair.first, block.address) || !readBytes(pair.second, block.bytes)) {
      blocks.converted = false;
      break;
    }
    blocks.blocks.push_back(std::move(block));
  }
  return blocks;
}

EditResult applyPatchBlocks(FileTypes::ELF& elf, const PatchBlocks& blocks) {
  for (const PatchBlocks::Block& block : blocks.blocks) {
    // Looked up afresh for each block, since an earlier one may have grown section 2 to cover this
    // address.
    const SectionOffset place = elfUtil::locateAddress(elf, block.address);
    if (place.section != 0) {
      // The bytes that fit in the section, then a failure at the first one past its end.
      const std::string& data = elf.sections[place.section].data;
      const size_t room = place.offset < data.size() ? data.size() - place.offset : 0;
      // With 4 bytes of room and a block of 6, the first 4 are written, then the edit fails at the
      // fifth.
      const size_t fit = std::min(room, block.bytes.size());
      if (fit > 0 && elfUtil::putBytes(elf, place, std::vector<uint8_t>(block.bytes.begin(), block.bytes.begin() + fit)) !=
                         ELFError::NONE)
        RPX_FAIL();
      if (fit < block.bytes.size()) {
        // Stores nothing: it logs the store's own out-of-range line, as a byte-wise write would.
        (void)elfUtil::putU8(elf, {place.section, static_cast<uint32_t>(place.offset + fit)}, 0);
        RPX_FAIL();
      }
    } else if (growCodeSection(elf, block.address, block.bytes) != ELFError::NONE) {
      RPX_FAIL();
    }
  }
  // A value that did not convert stops the edit where it stands, as a failed store would.
  if (!blocks.converted) RPX_FAIL();
  return editDone();
}

EditResult applyRelocation(FileTypes::ELF& elf, uint32_t rOffset, uint32_t rInfo, uint32_t rAddend) {
  // The addend arrives unsigned and is stored signed: 0xFFFFFFFC becomes -4.
  const Elf32_Rela record{rOffset, rInfo, static_cast<int32_t>(rAddend)};
  if (elfUtil::appendRelocation(elf, relocationSectionFor(rOffset), record) != ELFError::NONE) RPX_FAIL();
  return editDone();
}

TweakError Apply_Patch(const std::filesystem::path& file) {
  YAML::Node document;
  // The run fails without the file's changes: the cause names it and why it could not be read.
  std::string text;
  if (const int error = Utility::readWholeFile(file, text); error != 0) {
    ErrorLog::getInstance().logCause("Could not read the patch file " + quotedPath(file) + ": " +
                                     Utility::readErrorText(error));
    LOG_PATCH_FAILURE("TweakError::DATA_FILE_MISSING");
    return TweakError::DATA_FILE_MISSING;
  }
  try {
    document = YAML::Load(text);
  } catch (const YAML::Exception& e) {
    ErrorLog::getInstance().logCause("The patch file " + quotedPath(file) + " is no YAML: " + e.what());
    LOG_PATCH_FAILURE("TweakError::DATA_FILE_MISSING");
    return TweakError::DATA_FILE_MISSING;
  }
  RandoSession::CacheEntry& module = globalSession().openEntry(kMainModulePath);
  // An empty file parses to a null document, which is no map and fails here too.
  if (!document.IsMap() || (!document["Data"] && !document["Relocations"])) {
    ErrorLog::getInstance().logCause("The patch file " + quotedPath(file) + " has neither Data nor Relocations");
    return TweakError::PATCH_MISSING_KEY;
  }

  if (const YAML::Node data = document["Data"]) {
    // Converted once here: the repack of the main module then only copies bytes.
    module.queueEdit(guardEdit("patch data of " + ks::platform::path_utf8(file.filename()),
                               [blocks = convertPatchData(data)](RandoSession*, FileType* file) {
                                 auto* elf = dynamic_cast<FileTypes::ELF*>(file);
                                 return elf ? applyPatchBlocks(*elf, blocks) : wrongFileClass();
                               }));
  }
  if (const YAML::Node relocations = document["Relocations"]) {
    if (!relocations.IsSequence()) {
      ErrorLog::getInstance().logCause("The Relocations of the patch file " + quotedPath(file) + " are no list");
      LOG_PATCH_FAILURE("TweakError::RELOCATION_MISSING_KEY");
      return TweakError::RELOCATION_MISSING_KEY;
    }
    for (const auto& entry : relocations) {
      uint32_t values[3] = {};
      int i = 0;
      for (const char* key : {"r_offset", "r_info", "r_addend"}) {
        const YAML::Node value = entry.IsMap() ? entry[key] : YAML::Node();
        // The index moves on only once the first two checks pass, and a failure returns, so each
        // value stays in its key's slot: r_offset 0, r_info 1, r_addend 2.
        if (!value.IsDefined() || !value.IsScalar() || !readU32(value, values[i++])) {
          ErrorLog::getInstance().logCause("A relocation of the patch file " + quotedPath(file) + " has no number " +
                                           key);
          LOG_PATCH_FAILURE("TweakError::RELOCATION_MISSING_KEY");
          return TweakError::RELOCATION_MISSING_KEY;
        }
      }
      // One edit per record, with its own copy because the array is gone once the loop moves on.
      // Edits queued before a bad record stay queued, so a caller must not ignore the returned
      // error.
      module.queueEdit(guardEdit("patch relocation of " + ks::platform::path_utf8(file.filename()),
                                 [r = std::vector<uint32_t>(values, values + 3)](RandoSession*, FileType* file) {
                                   auto* elf = dynamic_cast<FileTypes::ELF*>(file);
                                   return elf ? applyRelocation(*elf, r[0], r[1], r[2]) : wrongFileClass();
                                 }));
    }
  }
  return TweakError::NONE;
}
