/*
 * Assembles big-endian ELF32 images in memory, byte by byte, for the loader tests. Sections gather
 * in a list whose positions double as the section numbers used in link, info and symbol fields, so
 * a symbol table has to be added before the relocations that name it. build() turns a copy of that
 * list into a file, leaving the object reusable, and write_stub_dump puts one such file into a
 * small dump folder on disk.
 */
#include "core/rpx_builder.h"

#include <zlib.h>

#include <fstream>
#include <stdexcept>

namespace ks::test {
// Writing past the end first grows the buffer with zeros, so passing b.size() as the offset
// appends; an offset inside it overwrites in place.
void put_be32(std::vector<u8>& b, size_t o, u32 v) {
  if (b.size() < o + 4) b.resize(o + 4);
  b[o] = u8(v >> 24);
  b[o + 1] = u8(v >> 16);
  b[o + 2] = u8(v >> 8);
  b[o + 3] = u8(v);
}

void put_be16(std::vector<u8>& b, size_t o, u16 v) {
  if (b.size() < o + 2) b.resize(o + 2);
  b[o] = u8(v >> 8);
  b[o + 1] = u8(v);
}

// Reads four bytes without a bounds check, so o + 4 must not exceed the buffer's size.
u32 get_be32(const std::vector<u8>& b, size_t o) {
  return u32(b[o]) << 24 | u32(b[o + 1]) << 16 | u32(b[o + 2]) << 8 | b[o + 3];
}

std::vector<u8> be_words(std::initializer_list<u32> words) {
  std::vector<u8> out;
  for (u32 w : words) put_be32(out, out.size(), w);
  return out;
}

RpxImage::RpxImage() { sections_.push_back(RpxSection{.type = 0}); }

u16 RpxImage::add(RpxSection section) {
  sections_.push_back(std::move(section));
  return static_cast<u16>(sections_.size() - 1);
}

u16 RpxImage::add_symbols(const std::vector<RpxSymbol>& symbols) {
  // Offset 0 has to hold an empty string for nameless entries; real names start at 1, so OSReport
  // followed by OSFatal land at 1 and 10.
  std::vector<u8> strtab(1, 0);
  std::vector<u8> symtab(16, 0);
  for (const auto& s : symbols) {
    const u32 name = static_cast<u32>(strtab.size());
    strtab.insert(strtab.end(), s.name.begin(), s.name.end());
    strtab.push_back(0);
    const size_t at = symtab.size();
    put_be32(symtab, at, name);
    put_be32(symtab, at + 4, s.value);
    put_be32(symtab, at + 8, 0);
    // This clears all four bytes, so the section number at + 14 must be written after it.
    put_be32(symtab, at + 12, 0);  // info, other
    put_be16(symtab, at + 14, s.shndx);
  }
  const u16 strtab_index = add({.name = ".strtab", .type = 3, .data = strtab});
  return add({.name = ".symtab", .type = 2, .data = symtab, .link = strtab_index});
}

u16 RpxImage::add_relocations(const std::string& name, u16 target, u16 symtab,
                              const std::vector<RpxRela>& relas) {
  std::vector<u8> data;
  for (const auto& r : relas) {
    const size_t at = data.size();
    put_be32(data, at, r.offset);
    // Symbol 3 with type 10 packs to 0x30A.
    put_be32(data, at + 4, r.symbol << 8 | (r.type & 0xFF));
    put_be32(data, at + 8, static_cast<u32>(r.addend));
  }
  return add({.name = name, .type = 4, .data = data, .link = symtab, .info = target});
}

std::vector<u8> RpxImage::build() const {
  std::vector<RpxSection> all = sections_;
  std::vector<u8> shstrtab(1, 0);
  std::vector<u32> names;
  // Joins the list before the loop so that its own name is stored too; its data can only be set
  // once all names are in.
  all.push_back({.name = ".shstrtab", .type = 3});
  for (const auto& s : all) {
    names.push_back(s.name.empty() ? 0 : static_cast<u32>(shstrtab.size()));
    if (s.name.empty()) continue;
    shstrtab.insert(shstrtab.end(), s.name.begin(), s.name.end());
    shstrtab.push_back(0);
  }
  all.back().data = shstrtab;

  const u16 shnum = static_cast<u16>(all.size());
  std::vector<u8> out(kShOff + shnum * 40u, 0);
  const u8 ident[16] = {0x7F, 'E', 'L', 'F', 1, 2, 1, 0xCA, 0xFE};
  std::copy(ident, ident + 16, out.begin());
  put_be16(out, 16, 0xFE01);
  put_be16(out, 18, 0x14);
  put_be32(out, 20, 1);
  put_be32(out, 0x20, kShOff);
  put_be16(out, 0x28, 0x34);
  put_be16(out, 0x2E, 40);
  put_be16(out, 0x30, shnum);
  put_be16(out, 0x32, static_cast<u16>(shnum - 1));

  for (u16 i = 0; i < shnum; ++i) {
    const RpxSection& s = all[i];
    std::vector<u8> file_data = s.data;
    u32 flags = s.flags;
    if (s.compress) {
      flags |= 0x08000000;
      // compressBound gives the worst-case size; compress then sets len to the real one and the
      // buffer is cut to it.
      uLongf len = compressBound(s.data.size());
      std::vector<u8> z(len);
      if (compress(z.data(), &len, s.data.data(), s.data.size()) != Z_OK)
        throw std::runtime_error("compress failed");
      z.resize(len);
      file_data.clear();
      // stated_size replaces the true inflated size when set, which lets a test write a wrong one.
      put_be32(file_data, 0, s.stated_size.value_or(static_cast<u32>(s.data.size())));
      file_data.insert(file_data.end(), z.begin(), z.end());
    }
    // For a compressed section this counts the size word and the stream, not the inflated data.
    u32 offset = 0, size = s.type == 8 ? s.nobits_size : static_cast<u32>(file_data.size());
    // NOBITS and empty sections take no file space and keep offset 0.
    if (s.type != 8 && !file_data.empty()) {
      while (out.size() % 64) out.push_back(0);
      offset = static_cast<u32>(out.size());
      out.insert(out.end(), file_data.begin(), file_data.end());
    }
    const u32 h = header_field(i, 0);
    put_be32(out, h + 0, names[i]);
    put_be32(out, h + 4, s.type);
    put_be32(out, h + 8, flags);
    put_be32(out, h + 12, s.addr);
    put_be32(out, h + 16, offset);
    put_be32(out, h + 20, size);
    put_be32(out, h + 24, s.link);
    put_be32(out, h + 28, s.info);
    put_be32(out, h + 32, 4);
  }
  return out;
}

std::vector<u8> write_stub_dump(const std::filesystem::path& dump) {
  namespace fs = std::filesystem;
  RpxImage image;
  const u16 text = image.add({.name = ".text", .flags = 0x6, .addr = 0x02000100,
                              .data = be_words({0x4E800020, 0x4E800020}), .compress = true});
  image.add({.name = ".data", .flags = 0x3, .addr = 0x10000000, .data = be_words({0, 0})});
  image.add_symbols({{"start", 0x02000100, text}});
  const std::vector<u8> bytes = image.build();
  // ofstream does not create folders, so they must exist first.
  fs::create_directories(dump / "code");
  fs::create_directories(dump / "content");
  fs::create_directories(dump / "meta");
  std::ofstream(dump / "meta/meta.xml", std::ios::binary)
      << "<menu><title_id type=\"hexBinary\">000500004B535431</title_id></menu>";
  std::ofstream(dump / "code/ostra.rpx", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}
}  // namespace ks::test
