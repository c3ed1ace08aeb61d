// Loading the game's RPX (a big-endian ELF32 with zlib-compressed sections) into guest
// memory: the version check against the game module, section placement, and relocation
// with imports resolved to the module's import addresses. The file is outside input: every
// offset, size, index and relocation target is checked, and a bad file is a fatal error.
#pragma once
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "base/types.h"

namespace ks::rpx {
inline constexpr u32 SHT_SYMTAB = 2;
inline constexpr u32 SHT_RELA = 4;
inline constexpr u32 SHT_NOBITS = 8;
inline constexpr u32 SHT_RPL_IMPORTS = 0x80000002;
inline constexpr u32 SHF_ALLOC = 0x2;
inline constexpr u32 SHF_RPL_ZLIB = 0x08000000;

struct Section {
  std::string name;
  u32 sh_type = 0;
  u32 sh_flags = 0;
  u32 sh_addr = 0;
  u32 sh_size = 0;  // as in the file (compressed size for compressed sections)
  u32 sh_link = 0;
  u32 sh_info = 0;
  std::vector<u8> data;  // inflated contents; empty for NOBITS and size 0
};

struct LoadResult {
  u32 data_end = 0;     // highest end of a placed section at or above 0x10000000, or 0
  u32 relocations = 0;  // relocations written into guest memory
};

// An R_PPC_REL24 relocation: the branch at address and the target it names.
struct Rel24Fixup {
  u32 address = 0;
  u32 target = 0;
};

// Fatal "cannot open {}" when the file does not open.
std::vector<u8> read_file(const std::filesystem::path& path);
// Big-endian fields of the image; fatal when they lie past its end.
u32 read_be32(std::span<const u8> image, u64 offset);
u16 read_be16(std::span<const u8> image, u64 offset);
// 40 lower-case hexadecimal digits.
std::string sha1_hex(std::span<const u8> bytes);

// One Section per section header, in file order, compressed sections inflated.
std::vector<Section> parse_sections(std::span<const u8> image);
// Places the allocated sections into guest memory and applies the relocations; R_PPC_REL24
// relocations are collected into fixups when it is given.
LoadResult place_and_relocate(const std::vector<Section>& sections,
                              std::vector<Rel24Fixup>* fixups = nullptr);
// Reads, checks the SHA-1 against the game module's, places and relocates.
LoadResult load(const std::filesystem::path& path);
}  // namespace ks::rpx
