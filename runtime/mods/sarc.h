// SARC, the console's flat archive of named members: header, SFAT node table sorted by
// name hash, SFNT name table, and a data area whose members keep their alignment.
#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/types.h"

namespace ks::mods {
struct SarcMember {
  std::string name;  // '/' separators, byte-exact
  std::vector<u8> data;
  u32 alignment = 4;  // power of two, 4..8192
};

struct SarcArchive {
  bool big_endian = true;
  u32 hash_key = 101;
  std::vector<SarcMember> members;
};

// Names are offset / 4 in 16 bits: a larger name table cannot be written.
inline constexpr size_t kSarcNameTableMax = 0x10000 * 4;

// Each byte taken as signed, so bytes from 0x80 lower the hash.
u32 sarc_name_hash(std::string_view name, u32 key);
// False when the headers are damaged; unreadable nodes are dropped.
bool read_sarc(std::span<const u8> in, SarcArchive& out);
// Nothing when the archive cannot be stored (its name table is too large or the file
// would pass 4 GiB).
std::optional<std::vector<u8>> write_sarc(const SarcArchive& archive);
SarcMember* find_member(SarcArchive& archive, std::string_view name);
}  // namespace ks::mods
