// Packs a PowerPC ELF executable, linked at the console's addresses with --emit-relocs, into
// an RPX the runtime's loader accepts:
//   rpx_packer <in.elf> <out.rpx> [--trap-code] [--no-compress]
// --trap-code writes the "dump" of a randomized pair: every code word becomes a trap and the
// code's relocations are dropped, so only the interpreter can run the real program.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "filetypes/elf.h"
#include "filetypes/wiiurpx.h"

namespace {
// Three loops in main choose which of the linker's sections to keep, then a copy loop renumbers,
// retags and checks them before the image is laid out and compressed. The input records stay
// unchanged throughout, because kept points into them and names are still looked up in their own
// string table. index_of, from old section index to new, must be complete before copying starts,
// since links, relocation targets and symbols are translated through it. Errors end the process
// through fail.
constexpr uint32_t SHT_PROGBITS = 1, SHT_SYMTAB = 2, SHT_STRTAB = 3, SHT_RELA = 4, SHT_NOBITS = 8;
constexpr uint32_t SHT_RPL_IMPORTS = 0x80000002, SHT_RPL_CRCS_ = 0x80000003, SHT_RPL_FILEINFO = 0x80000004;
constexpr uint32_t SHF_ALLOC = 0x2, SHF_EXECINSTR = 0x4;
constexpr uint32_t kThunkArea = 0x02918000, kSystemArea = 0x10500000;
constexpr uint32_t kTrapWord = 0x7FE00008;  // tw 31, r0, r0: traps always
// The relocation types the loader applies.
const std::set<uint32_t> kAllowedRelocations = {0, 1, 4, 5, 6, 10};

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "rpx_packer: %s\n", message.c_str());
  std::exit(1);
}

// The caller guarantees that at + 3 is inside the string. The casts through uint8_t matter where
// char is signed: a byte of 0x80 would otherwise widen to 0xFFFFFF80 and swamp the higher bytes.
uint32_t be32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
         uint32_t(uint8_t(s[at + 3]));
}
void put_be32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char(v >> (24 - 8 * i));
}
void put_be16(std::string& s, size_t at, uint16_t v) {
  s[at] = char(v >> 8);
  s[at + 1] = char(v);
}
uint16_t be16(const std::string& s, size_t at) { return uint16_t(uint8_t(s[at]) << 8 | uint8_t(s[at + 1])); }

std::string name_of(const FileTypes::ELF& elf, const ELFSection& s) {
  const std::string& names = elf.sections.at(elf.ehdr.e_shstrndx).data;
  if (s.shdr.sh_name >= names.size()) return {};
  return std::string(names.c_str() + s.shdr.sh_name);
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The linker's output as plain section records; the game's own ELF reader is stricter than
// GNU ld's layout (empty and NOBITS sections with file offsets), so read it here.
FileTypes::ELF read_linker_output(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(std::string("cannot open ") + path);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The literal is split because \x7F followed directly by E would be read as one longer hex
  // escape. 0x34 bytes is the whole ELF32 header, so the fixed-offset reads below stay in bounds.
  if (bytes.size() < 0x34 || bytes.compare(0, 4, "\x7F" "ELF") != 0 || bytes[4] != 1 || bytes[5] != 2)
    fail(std::string(path) + " is not a big-endian ELF32 file");
  FileTypes::ELF elf;
  std::memcpy(elf.ehdr.e_ident, bytes.data(), 16);
  elf.ehdr.e_machine = be16(bytes, 0x12);
  elf.ehdr.e_entry = be32(bytes, 0x18);
  const uint32_t shoff = be32(bytes, 0x20);
  const uint16_t shnum = be16(bytes, 0x30);
  elf.ehdr.e_shstrndx = be16(bytes, 0x32);
  if (elf.ehdr.e_machine != 0x14) fail("not a PowerPC executable");
  // Adds in 64 bits so a huge offset cannot wrap round and pass; each section header takes 40
  // bytes. The index check also keeps the at() in name_of from throwing.
  if (uint64_t(shoff) + uint64_t(shnum) * 40 > bytes.size() || elf.ehdr.e_shstrndx >= shnum)
    fail("the section table lies outside the file");
  for (uint16_t i = 0; i < shnum; ++i) {
    ELFSection s;
    s.index = i;
    readShdrWords(reinterpret_cast<const uint8_t*>(bytes.data()) + shoff + i * 40u, s.shdr);
    // NOBITS sections occupy no file bytes, so their offset may point anywhere; they keep sh_size
    // but an empty data string.
    if (s.shdr.sh_type != SHT_NOBITS && s.shdr.sh_type != 0) {
      if (uint64_t(s.shdr.sh_offset) + s.shdr.sh_size > bytes.size()) fail("a section lies outside the file");
      s.data = bytes.substr(s.shdr.sh_offset, s.shdr.sh_size);
    }
    elf.sections.push_back(std::move(s));
  }
  elf.isEmpty = false;
  return elf;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) fail("usage: rpx_packer <in.elf> <out.rpx> [--trap-code] [--no-compress]");
  bool trap_code = false, compress = true;
  for (int i = 3; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--trap-code")) trap_code = true;
    else if (!std::strcmp(argv[i], "--no-compress")) compress = false;
    else fail(std::string("unknown option ") + argv[i]);
  }
  FileTypes::ELF elf = read_linker_output(argv[1]);

  // Which input sections stay, and their new indices.
  std::map<uint16_t, uint16_t> index_of;
  // Holds pointers into elf.sections, so that vector must not grow or move from here on. A
  // section's place in this list is its index in the output.
  std::vector<const ELFSection*> kept;
  kept.push_back(&elf.sections[0]);
  index_of[0] = 0;
  auto keep = [&](const ELFSection& s) {
    index_of[s.index] = uint16_t(kept.size());
    kept.push_back(&s);
  };
  for (const auto& s : elf.sections) {
    const std::string name = name_of(elf, s);
    const bool alloc = (s.shdr.sh_flags & SHF_ALLOC) && (s.shdr.sh_type == SHT_PROGBITS || s.shdr.sh_type == SHT_NOBITS);
    if (s.index != 0 && alloc && s.shdr.sh_size) keep(s);
  }
  for (const auto& s : elf.sections) {
    if (s.shdr.sh_type == SHT_SYMTAB) {
      keep(s);
      if (!index_of.count(uint16_t(s.shdr.sh_link))) keep(elf.sections.at(s.shdr.sh_link));
    }
  }
  // Runs last because a relocation section stays only if its target, sh_info, has already been
  // kept; relocations for dropped debug sections vanish this way.
  for (const auto& s : elf.sections) {
    if (s.shdr.sh_type != SHT_RELA || !index_of.count(uint16_t(s.shdr.sh_info))) continue;
    const ELFSection& target = elf.sections.at(s.shdr.sh_info);
    // Applying these relocations would write address bits over the trap words.
    if (trap_code && (target.shdr.sh_flags & SHF_EXECINSTR)) continue;
    keep(s);
  }

  FileTypes::ELF out;
  out.initEmpty();
  out.ehdr.e_entry = elf.ehdr.e_entry;
  std::string shstrtab(1, '\0');
  auto add_name = [&](const std::string& n) {
    uint32_t at = uint32_t(shstrtab.size());
    shstrtab += n;
    shstrtab += '\0';
    return at;
  };
  uint32_t next_offset = 0x1000;
  for (size_t i = 0; i < kept.size(); ++i) {
    const ELFSection& src = *kept[i];
    ELFSection s;
    s.index = uint16_t(i);
    s.shdr = src.shdr;
    s.data = src.data;
    if (i == 0) {
      out.sections.push_back(s);
      continue;
    }
    const std::string name = name_of(elf, src);
    s.shdr.sh_name = add_name(name);
    // Numbers sections 0x1000, 0x1001 and so on, one apart whatever their size, so the values give
    // an order rather than real file positions.
    s.shdr.sh_offset = s.shdr.sh_type == SHT_NOBITS ? 0 : next_offset++;
    // Retagging has to come before code is worked out: an executable import section is then no
    // longer PROGBITS, so it skips both the thunk-area check and the trap fill.
    if (starts_with(name, ".fimport_") || starts_with(name, ".dimport_")) s.shdr.sh_type = SHT_RPL_IMPORTS;
    if (s.shdr.sh_type == SHT_SYMTAB || s.shdr.sh_type == SHT_RELA) s.shdr.sh_link = index_of.at(uint16_t(src.shdr.sh_link));
    if (s.shdr.sh_type == SHT_RELA) s.shdr.sh_info = index_of.at(uint16_t(src.shdr.sh_info));
    const bool code = (s.shdr.sh_flags & SHF_EXECINSTR) && s.shdr.sh_type == SHT_PROGBITS;
    if (code && s.shdr.sh_addr + s.shdr.sh_size > kThunkArea) fail("code reaches the runtime's thunk area");
    if ((s.shdr.sh_flags & SHF_ALLOC) && s.shdr.sh_addr >= 0x10000000 && s.shdr.sh_addr + s.shdr.sh_size > kSystemArea)
      fail("data reaches the runtime's system area");
    if (code && trap_code)
      for (size_t w = 0; w + 4 <= s.data.size(); w += 4) put_be32(s.data, w, kTrapWord);
    if (s.shdr.sh_type == SHT_SYMTAB) {
      // Each symbol takes 16 bytes, with its section index in the last two. Index 0 (undefined)
      // and the reserved range from 0xFF00 name no section and stay as they are. Entries keep
      // their order, so symbol numbers in relocations remain valid.
      for (size_t at = 0; at + 16 <= s.data.size(); at += 16) {
        const uint16_t shndx = be16(s.data, at + 14);
        if (shndx == 0 || shndx >= 0xFF00) continue;
        auto it = index_of.find(shndx);
        put_be16(s.data, at + 14, it == index_of.end() ? 0xFFF1 : it->second);  // dropped: absolute
      }
    }
    if (s.shdr.sh_type == SHT_RELA) {
      for (size_t at = 0; at + 12 <= s.data.size(); at += 12) {
        // The low byte of the info word is the type and the upper 24 bits are the symbol:
        // 0x0000050A is type 10 against symbol 5.
        const uint32_t type = be32(s.data, at + 4) & 0xFF;
        if (!kAllowedRelocations.count(type)) fail("relocation type " + std::to_string(type) + " is not one the loader applies");
      }
    }
    const bool compressible = s.shdr.sh_type != SHT_NOBITS && s.shdr.sh_type != SHT_RPL_IMPORTS && s.data.size() > 64;
    if (compress && compressible) s.shdr.sh_flags |= SHF_RPL_ZLIB;
    out.sections.push_back(s);
  }
  auto append = [&](const char* name, uint32_t type, std::string data) {
    ELFSection s;
    s.index = uint16_t(out.sections.size());
    s.shdr.sh_name = add_name(name);
    s.shdr.sh_type = type;
    s.shdr.sh_offset = next_offset++;
    s.shdr.sh_addralign = 4;
    s.data = std::move(data);
    out.sections.push_back(s);
    return s.index;
  };
  const uint16_t crcs = append(".rplcrcs", SHT_RPL_CRCS_, std::string());
  append(".rplfileinfo", SHT_RPL_FILEINFO, std::string(0x60, '\0'));
  // Appended empty because adding its own name still grows shstrtab; the text is filled in once no
  // more names can follow.
  const uint16_t names = append(".shstrtab", SHT_STRTAB, std::string());
  out.sections[names].data = shstrtab;
  // One 4-byte slot per section, this one included, so the size is known only after the last
  // append: 12 sections need 48 bytes.
  out.sections[crcs].data.assign(out.sections.size() * 4, '\0');
  out.ehdr.e_shstrndx = names;

  std::stringstream image;
  if (out.write(image) != ELFError::NONE) fail("cannot lay out the image");
  image.seekg(0);
  std::stringstream rpx;
  if (RPXError e = compressRPX(image, rpx); e != RPXError::NONE) fail(std::string("cannot compress: ") + rpxErrorName(e));
  // Opened only now, so a failure in an earlier step leaves an existing output file untouched.
  std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
  file << rpx.rdbuf();
  if (!file) fail(std::string("cannot write ") + argv[2]);
  return 0;
}
