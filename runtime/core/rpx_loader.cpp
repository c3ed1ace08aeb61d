/*
 * Turns the bytes of an RPX file into relocated sections in guest memory. load() drives it:
 * read_file returns the whole file, its hash must match the one in the game module, parse_sections
 * produces inflated and named sections, and place_and_relocate copies and patches them. Symbol
 * values are resolved after the copy and before the first relocation. Errors end in log::fatal and
 * not in return codes, so later steps rely on the checks of earlier ones.
 */
#include "core/rpx_loader.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/betype.h"
#include "core/code_table.h"
#include "core/guest_memory.h"
#include "core/loaded_module.h"
#include "core/log.h"
#include "platform/sha.h"
#include "platform/utf8_path.h"
#include "platform/whole_file.h"

namespace ks::rpx {
namespace {
constexpr u32 kElfHeaderSize = 0x34;
constexpr u32 kSectionHeaderSize = 40;
constexpr u32 kSymbolSize = 16;
constexpr u32 kRelaSize = 12;
// Deflate cannot expand a stream by more than about 1032 to 1.
constexpr u64 kMaxInflateRatio = 1032;
constexpr u64 kMaxInflatedSize = 0x40000000;  // the largest guest region

// Room from address to the end of the guest region that holds it; 0 outside every region.
u64 region_room(u32 address) {
  for (const mem::GuestRegion& r : mem::guest_regions) {
    if (address >= r.base && u64(address) < u64(r.base) + r.size) return u64(r.base) + r.size - address;
  }
  return 0;
}

// inflate_limit, placement and relocation all rely on this one test. Import sections and addresses
// from 0xC0000000 up are not copied; an allocated one can still be a relocation target, checked by
// inside_section instead of inside_placed.
bool placed_kind(const Section& s) {
  return (s.sh_flags & SHF_ALLOC) && s.sh_type != SHT_RPL_IMPORTS && s.sh_addr <= 0xBFFFFFFF;
}

// The most bytes a compressed section may inflate to: what its stream can hold, and for a
// section that will be placed, what its guest region has room for.
u64 inflate_limit(const Section& s) {
  // The caller has made sure sh_size is at least 4, or the subtraction would wrap. The first 4
  // bytes are the size field, so a section of 104 bytes may claim at most 100 * 1032 + 64 = 103264
  // bytes.
  u64 limit = std::min<u64>(u64(s.sh_size - 4) * kMaxInflateRatio + 64, kMaxInflatedSize);
  if (placed_kind(s)) {
    // No room means the address is outside every region; that case is left to the range check in
    // place_and_relocate.
    if (u64 room = region_room(s.sh_addr)) limit = std::min(limit, room);
  }
  return limit;
}

void inflate_section(std::span<const u8> image, u32 offset, u32 index, Section& s) {
  if (s.sh_size < 4) log::fatal("RPX section {} failed to decompress", index);
  const u32 inflated = read_be32(image, offset);
  if (inflated > inflate_limit(s))
    log::fatal("RPX section {} claims {} bytes when inflated, more than it can hold", index, inflated);
  s.data.resize(inflated);
  // data() of an empty vector may be null, so a section that inflates to nothing gets one byte to
  // point at.
  u8 none = 0;
  uLongf produced = inflated;
  const int rc = uncompress(inflated ? s.data.data() : &none, &produced, image.data() + offset + 4,
                            s.sh_size - 4);
  // A stream that ends early can succeed with fewer bytes, so the length is compared too.
  if (rc != Z_OK || produced != inflated) log::fatal("RPX section {} failed to decompress", index);
}

// The NUL-terminated text at offset in table, or nothing when it does not end inside it.
std::optional<std::string_view> text_at(const std::vector<u8>& table, u32 offset) {
  if (offset >= table.size()) return std::nullopt;
  const auto* begin = reinterpret_cast<const char*>(table.data()) + offset;
  const void* nul = std::memchr(begin, 0, table.size() - offset);
  if (!nul) return std::nullopt;
  return std::string_view(begin, static_cast<const char*>(nul) - begin);
}

// ".fimport_coreinit" -> "coreinit"; "nn_act.rpl" -> "nn_act".
std::string_view import_library(std::string_view section_name) {
  // Only the first underscore splits, so ".fimport_nn_act.rpl" gives "nn_act.rpl" and then
  // "nn_act".
  auto underscore = section_name.find('_');
  std::string_view lib =
      underscore == std::string_view::npos ? section_name : section_name.substr(underscore + 1);
  if (lib.size() > 4 && lib.ends_with(".rpl")) lib.remove_suffix(4);
  return lib;
}

struct Placed {
  u32 begin;
  u64 end;
  size_t index;
};

// True when [address, address + width) lies inside one placed section (sorted by begin).
bool inside_placed(const std::vector<Placed>& placed, u32 address, u32 width) {
  // Finds the first section that begins after address and steps back one. Since placed sections do
  // not overlap, that is the only one that can hold it; with sections at 0x02000000 and
  // 0x10000000, address 0x02000010 is tested against the first.
  auto it = std::upper_bound(placed.begin(), placed.end(), address,
                             [](u32 a, const Placed& p) { return a < p.begin; });
  if (it == placed.begin()) return false;
  --it;
  return u64(address) + width <= it->end;
}

// Inside the section's own range, in guest memory and clear of the runtime's thunk area.
bool inside_section(const Section& s, u32 address, u32 width) {
  const u64 end = u64(address) + width;
  return address >= s.sh_addr && end <= u64(s.sh_addr) + s.sh_size && mem::is_guest_range(address, width) &&
         !(address < dispatch::kThunkAreaEnd && end > dispatch::kThunkAreaBegin);
}

std::vector<u32> symbol_values(const std::vector<Section>& sections, const Section& symtab) {
  std::map<std::pair<std::string_view, std::string_view>, u32> imports;
  const auto& m = game_module::loaded;
  for (u32 i = 0; m.imports && i < m.import_count; ++i)
    imports[{m.imports[i].library, m.imports[i].name}] = m.imports[i].guest_address;

  if (symtab.sh_link >= sections.size())
    log::fatal("RPX is damaged: the symbol table names string table {}, which does not exist",
               symtab.sh_link);
  const std::vector<u8>& strings = sections[symtab.sh_link].data;
  const std::span<const u8> data(symtab.data);
  std::vector<u32> values(data.size() / kSymbolSize);
  for (size_t k = 0; k < values.size(); ++k) {
    const u64 at = k * kSymbolSize;
    values[k] = read_be32(data, at + 4);
    const u16 shndx = read_be16(data, at + 14);
    // Only symbols defined in an import section are looked up. Index 0 is undefined, and ELF's
    // reserved indices such as 0xFFF1 (absolute) are normally past the section count; all of these
    // keep the value from the file.
    if (shndx == 0 || shndx >= sections.size() || sections[shndx].sh_type != SHT_RPL_IMPORTS)
      continue;
    auto name = text_at(strings, read_be32(data, at));
    if (!name) log::fatal("RPX is damaged: the name of symbol {} lies outside the string table", k);
    auto it = imports.find({import_library(sections[shndx].name), *name});
    // An import the module does not list keeps the file's value instead of stopping the load.
    if (it != imports.end()) values[k] = it->second;
  }
  return values;
}
}  // namespace

std::vector<u8> read_file(const std::filesystem::path& path) {
  // Only a regular file (a named pipe would block the start-up for ever), and all of it.
  std::vector<u8> bytes;
  if (const int error = platform::read_whole_file(path, bytes); error != 0) {
    if (error == platform::kNotAFile) log::fatal("{} is not a regular file", platform::path_utf8(path));
    if (platform::is_missing_file(error))
      log::fatal("cannot open {}: {}", platform::path_utf8(path), platform::read_error_text(error));
    log::fatal("cannot read {}: {}", platform::path_utf8(path), platform::read_error_text(error));
  }
  if (u64(bytes.size()) > 0xFFFFFFFFull) log::fatal("{} is too large to be an RPX", platform::path_utf8(path));
  return bytes;
}

u32 read_be32(std::span<const u8> image, u64 offset) {
  // offset is 64-bit so that the sum cannot wrap for positions built from 32-bit header fields:
  // 0xFFFFFFFE + 4 is compared as 0x100000002.
  if (offset + 4 > image.size()) log::fatal("RPX is damaged: a field at {:X} lies past its end", offset);
  return mem::load_be<u32>(image.data() + offset);
}

u16 read_be16(std::span<const u8> image, u64 offset) {
  if (offset + 2 > image.size()) log::fatal("RPX is damaged: a field at {:X} lies past its end", offset);
  return mem::load_be<u16>(image.data() + offset);
}

std::string sha1_hex(std::span<const u8> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  for (u8 b : platform::sha1(bytes)) {
    s.push_back(kDigits[b >> 4]);
    s.push_back(kDigits[b & 15]);
  }
  return s;
}

std::vector<Section> parse_sections(std::span<const u8> image) {
  if (image.size() < kElfHeaderSize) log::fatal("RPX is damaged: the file is too short for an ELF header");
  const u32 shoff = read_be32(image, 0x20);
  const u16 shentsize = read_be16(image, 0x2E);
  const u16 shnum = read_be16(image, 0x30);
  const u16 shstrndx = read_be16(image, 0x32);
  if (shnum != 0 && shentsize < kSectionHeaderSize)
    log::fatal("RPX is damaged: section headers of {} bytes are too small", shentsize);
  if (u64(shoff) + u64(shnum) * shentsize > image.size())
    log::fatal("RPX is damaged: the section table lies outside the file");

  std::vector<Section> sections(shnum);
  // Names wait for a second pass, because the section that holds them may come late in the table
  // and may itself be compressed.
  std::vector<u32> name_offsets(shnum);
  for (u32 i = 0; i < shnum; ++i) {
    // Steps by the file's own shentsize, which may be larger than the 40-byte minimum.
    const u64 h = shoff + u64(i) * shentsize;
    Section& s = sections[i];
    name_offsets[i] = read_be32(image, h + 0);
    s.sh_type = read_be32(image, h + 4);
    s.sh_flags = read_be32(image, h + 8);
    s.sh_addr = read_be32(image, h + 12);
    const u32 offset = read_be32(image, h + 16);
    s.sh_size = read_be32(image, h + 20);
    s.sh_link = read_be32(image, h + 24);
    s.sh_info = read_be32(image, h + 28);
    // A NOBITS section has a size in memory but no bytes in the file, so the bounds check below
    // does not apply to it.
    if (s.sh_type == SHT_NOBITS || s.sh_size == 0) continue;
    if (u64(offset) + s.sh_size > image.size()) log::fatal("RPX section {} lies outside the file", i);
    if (s.sh_flags & SHF_RPL_ZLIB)
      inflate_section(image, offset, i, s);
    else
      s.data.assign(image.begin() + offset, image.begin() + offset + s.sh_size);
  }
  if (shnum == 0) return sections;
  if (shstrndx >= shnum)
    log::fatal("RPX is damaged: the section-name table {} does not exist", shstrndx);
  const std::vector<u8>& names = sections[shstrndx].data;
  for (u32 i = 0; i < shnum; ++i) {
    auto name = text_at(names, name_offsets[i]);
    if (!name) log::fatal("RPX is damaged: the name of section {} lies outside the name table", i);
    sections[i].name = *name;
  }
  return sections;
}

LoadResult place_and_relocate(const std::vector<Section>& sections, std::vector<Rel24Fixup>* fixups) {
  if (!mem::guest_base) log::fatal("RPX loaded before guest memory exists");
  LoadResult result;

  // Check every placement before the first byte is written.
  std::vector<Placed> placed;
  for (size_t i = 0; i < sections.size(); ++i) {
    const Section& s = sections[i];
    if (!placed_kind(s)) continue;
    // Inflated length, since sh_size still holds the compressed size of a compressed section.
    const u32 length = s.sh_type == SHT_NOBITS ? s.sh_size : static_cast<u32>(s.data.size());
    if (!mem::is_guest_range(s.sh_addr, length))
      log::fatal("RPX section {} ({:08X}+{:X}) lies outside guest memory", s.name, s.sh_addr, length);
    const u64 end = u64(s.sh_addr) + length;
    // Thunks are written there after start-up; game code must not be.
    if (length && s.sh_addr < dispatch::kThunkAreaEnd && end > dispatch::kThunkAreaBegin)
      log::fatal("RPX section {} ({:08X}+{:X}) reaches the runtime thunk area", s.name, s.sh_addr,
                 length);
    // Empty sections are left out, as inside_placed examines a single candidate and an empty one
    // at the same address could hide the real one.
    if (length) placed.push_back({s.sh_addr, end, i});
  }
  std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.begin < b.begin; });
  for (size_t k = 1; k < placed.size(); ++k) {
    // After sorting, comparing neighbours finds any overlap. end is exclusive, so sections that
    // merely touch pass.
    if (placed[k].begin < placed[k - 1].end)
      log::fatal("RPX sections {} and {} overlap in guest memory", sections[placed[k - 1].index].name,
                 sections[placed[k].index].name);
  }

  for (const Placed& p : placed) {
    const Section& s = sections[p.index];
    if (s.sh_type == SHT_NOBITS)
      std::memset(mem::host_ptr(p.begin), 0, p.end - p.begin);
    else
      std::memcpy(mem::host_ptr(p.begin), s.data.data(), s.data.size());
    if (p.begin >= 0x10000000) result.data_end = std::max(result.data_end, static_cast<u32>(p.end));
  }

  const Section* symtab = nullptr;
  for (const Section& s : sections) {
    if (s.sh_type == SHT_SYMTAB) {
      symtab = &s;
      break;
    }
  }
  std::vector<u32> values;
  if (symtab) values = symbol_values(sections, *symtab);

  for (const Section& rela : sections) {
    if (rela.sh_type != SHT_RELA) continue;
    if (rela.sh_info >= sections.size())
      log::fatal("RPX is damaged: relocation section {} targets section {}, which does not exist",
                 rela.name, rela.sh_info);
    const Section& target = sections[rela.sh_info];
    if (!(target.sh_flags & SHF_ALLOC)) continue;
    // An allocated section the loader does not copy (an import section) is relocated where
    // it lives, within its own range only.
    const bool in_place = !placed_kind(target);
    const std::span<const u8> data(rela.data);
    for (u64 at = 0; at + kRelaSize <= data.size(); at += kRelaSize) {
      const u32 offset = read_be32(data, at);
      const u32 info = read_be32(data, at + 4);
      const u32 addend = read_be32(data, at + 8);
      // The low byte is the type and the rest the symbol index: 0x00000506 is type 6 on symbol 5.
      const u32 type = info & 0xFF;
      const u32 symbol = info >> 8;
      if (type == 0) continue;
      if (type != 1 && type != 4 && type != 5 && type != 6 && type != 10)
        log::fatal("unsupported relocation type {} at {:08X}", type, offset);
      // Without a symbol table values is empty, so the first relocation of a supported type stops
      // here.
      if (symbol >= values.size())
        log::fatal("RPX is damaged: relocation at {:08X} names symbol {} of {}", offset, symbol,
                   values.size());
      // Unsigned wrap-around makes negative addends work: 0xFFFFFFFC subtracts 4.
      const u32 value = values[symbol] + addend;
      const u32 width = type == 1 || type == 10 ? 4 : 2;
      if (in_place ? !inside_section(target, offset, width) : !inside_placed(placed, offset, width))
        log::fatal("RPX relocation at {:08X} lies outside the loaded sections", offset);
      u8* where = mem::host_ptr(offset);
      switch (type) {
        case 1: mem::store_be<u32>(where, value); break;
        case 4: mem::store_be<u16>(where, static_cast<u16>(value)); break;
        case 5: mem::store_be<u16>(where, static_cast<u16>(value >> 16)); break;
        // The low half is added as a signed 16-bit number by the instruction that goes with this
        // one, so the high half is rounded up when bit 15 is set: 0x10018000 gives 0x1002 here,
        // and 0x10020000 - 0x8000 is the value again. Type 5 would store 0x1001.
        case 6: mem::store_be<u16>(where, static_cast<u16>((value + 0x8000) >> 16)); break;
        case 10:
          if (fixups) fixups->push_back({offset, value});
          // Continues the relocation loop, not the switch, so branches are not counted in
          // relocations either.
          continue;  // branches stay as the file has them
      }
      ++result.relocations;
    }
  }
  return result;
}

LoadResult load(const std::filesystem::path& path) {
  const std::vector<u8> image = read_file(path);
  const std::string got = sha1_hex(image);
  const char* expected = game_module::loaded.game_info.rpx_sha1;
  // Compared before any parsing, because the recompiled code in the module fits only this exact
  // file. The hash covers the file as stored, with its sections still compressed; a module without
  // a hash is refused.
  if (!expected || got != expected)
    log::fatal(
        "{} does not match the version this build was recompiled from.\nExpected SHA-1 {}, got "
        "{}.\nKestrel supports The Starfold HD (USA, WUP-P-QXVE) v0 only.",
        platform::path_utf8(path), expected ? expected : "", got);
  const std::vector<Section> sections = parse_sections(image);
  const LoadResult r = place_and_relocate(sections);
  log::info("loaded {} (data ends at {:08X}, {} relocations applied)", platform::path_utf8(path.filename()),
            r.data_end, r.relocations);
  return r;
}
}  // namespace ks::rpx
