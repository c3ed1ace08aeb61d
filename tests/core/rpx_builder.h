// Builds small big-endian ELF32/RPX images for the loader's tests: plain, compressed and
// NOBITS sections, import sections, a symbol table and relocations.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/types.h"

namespace ks::test {
struct RpxSection {
  std::string name;
  u32 type = 1;  // SHT_PROGBITS
  u32 flags = 0;
  u32 addr = 0;
  std::vector<u8> data;
  u32 nobits_size = 0;  // sh_size of a NOBITS section
  u32 link = 0;
  u32 info = 0;
  bool compress = false;
  std::optional<u32> stated_size;  // inflated size written in front of the stream
};

struct RpxSymbol {
  std::string name;
  u32 value = 0;
  u16 shndx = 0;
};

struct RpxRela {
  u32 offset = 0;
  u32 symbol = 0;
  u32 type = 0;
  s32 addend = 0;
};

class RpxImage {
 public:
  RpxImage();  // section 0 is the null section
  u16 add(RpxSection section);
  // Adds .symtab and its .strtab (symbol 0 is the null symbol); returns the .symtab index.
  u16 add_symbols(const std::vector<RpxSymbol>& symbols);
  u16 add_relocations(const std::string& name, u16 target, u16 symtab, const std::vector<RpxRela>& relas);
  // The file: header, section table at 0x40, then the data; .shstrtab is added last.
  std::vector<u8> build() const;

  static constexpr u32 kShOff = 0x40;
  // File offset of a field of section header index (for damaging a built image).
  static u32 header_field(u16 index, u32 field_offset) { return kShOff + index * 40u + field_offset; }

 private:
  std::vector<RpxSection> sections_;
};

std::vector<u8> be_words(std::initializer_list<u32> words);

// A dump folder (code/ostra.rpx, content/, meta/meta.xml) around the smallest program the
// test module runs: two returns at 0x02000100 and a data word. Returns the program's bytes.
std::vector<u8> write_stub_dump(const std::filesystem::path& dump);
void put_be32(std::vector<u8>& bytes, size_t offset, u32 value);
void put_be16(std::vector<u8>& bytes, size_t offset, u16 value);
u32 get_be32(const std::vector<u8>& bytes, size_t offset);
}  // namespace ks::test
