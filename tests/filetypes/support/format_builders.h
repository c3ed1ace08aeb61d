// Test-side builders of canonical DDS images, layout images, model containers, particle
// containers and layouts, written from the formats' tables, independently of the readers.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/builders.h"

namespace fixtures {
// Builds DDS, texture, model-container, particle and layout files in memory as strings for tests
// to read back. Each builder appends fields in file order; DDS uses the little-endian writer
// below, the rest is big-endian. Where a size or offset depends on later data, zeros go in first
// and putBe32 overwrites them once the position is known. Particle joins the chunk builders'
// output and container joins particles, while layout wraps a body of sections that the caller has
// joined. Sizes, counts and flags passed as arguments are written as given, so a header can be
// made to disagree with its content.
inline void le32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += char(v >> (8 * i));
}

// The defaults describe a 4x4 DXT1 image. headerSize is 124 because the four magic bytes are not
// counted.
struct DDSHeader {
  uint32_t headerSize = 124, flags = 0x1007, height = 4, width = 4, pitch = 0, depth = 0, mipCount = 0;
  uint32_t pfSize = 32, pfFlags = 0x4;
  std::string fourCC = "DXT1";
  uint32_t bitCount = 0, masks[4] = {0, 0, 0, 0};
  uint32_t caps = 0x1000;
  std::vector<uint32_t> dx10;  // five words when given
};
// The fields add up to 124 bytes: 28 of leading words, 44 of zeros, 32 of pixel format and 20 from
// caps on. Pixels start at offset 128, or at 148 when five dx10 words are given.
inline std::string dds(const DDSHeader& h, const std::string& pixels) {
  std::string s = "DDS ";
  for (uint32_t v : {h.headerSize, h.flags, h.height, h.width, h.pitch, h.depth, h.mipCount}) le32(s, v);
  for (int i = 0; i < 11; ++i) le32(s, 0);
  le32(s, h.pfSize);
  le32(s, h.pfFlags);
  std::string cc = h.fourCC;
  // The code must fill exactly four bytes or the fields behind it would move, so a short one is
  // zero-filled and a long one is cut.
  cc.resize(4, '\0');
  s += cc;
  le32(s, h.bitCount);
  for (uint32_t m : h.masks) le32(s, m);
  le32(s, h.caps);
  for (int i = 0; i < 4; ++i) le32(s, 0);
  // Written whenever the vector is non-empty; fourCC stays as the caller set it.
  for (uint32_t v : h.dx10) le32(s, v);
  return s + pixels;
}

// A fileSize of 0 asks for the computed size, so a zero cannot be written there. imageSize uses a
// negative value for this instead, which leaves zero usable.
struct FlimFooter {
  uint16_t bom = 0xFEFF, headerSize = 0x14;
  uint32_t version = 0x02020000, fileSize = 0;
  uint16_t blocks = 1;
  std::string blockMagic = "imag";
  uint32_t blockSize = 16;
  uint16_t width = 8, height = 8, alignment = 0x200;
  uint8_t format = 9, swizzleTile = 0x04;
  int64_t imageSize = -1;  // -1: the image's length
};
// The 40 footer bytes come last, so they start 40 bytes before the end whatever the image's
// length. A 64-byte image gives a file size of 104.
inline std::string flim(const std::string& image, const FlimFooter& f) {
  std::string s = image + "FLIM";
  be16(s, f.bom);
  be16(s, f.headerSize);
  be32(s, f.version);
  be32(s, f.fileSize ? f.fileSize : uint32_t(image.size() + 40));
  be16(s, f.blocks);
  be16(s, 0);
  s += f.blockMagic;
  be32(s, f.blockSize);
  be16(s, f.width);
  be16(s, f.height);
  be16(s, f.alignment);
  s += char(f.format);
  s += char(f.swizzleTile);
  be32(s, f.imageSize < 0 ? uint32_t(image.size()) : uint32_t(f.imageSize));
  return s;
}

// image and mips are copied as they are; their lengths are not compared with width, height or
// mipCount.
struct TextureSpec {
  std::string name = "tex";
  uint32_t width = 16, height = 16, mipCount = 1, format = 0x31, tileMode = 4, swizzle = 0xD0000;
  std::string image;  // image data as stored
  std::string mips;   // mip data as stored (empty: mip offset 0)
  uint32_t registers[5] = {0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55555555};
};
// Absolute positions in the finished string, in the order of the input vectors, so a test can
// reach a field without parsing the container.
struct ResLayout {
  std::vector<uint32_t> fileHeaders;  // positions of the embedded-file headers
  std::vector<uint32_t> fileData;     // positions of their data
  std::vector<uint32_t> textures;     // positions of the FTEX records
};
// A canonical container: file header, the embedded-file header table, the two dictionaries,
// the string table, the textures with their data, then the embedded files' data in order.
inline std::string bfres(const std::vector<std::pair<std::string, std::string>>& files,
                         const std::vector<TextureSpec>& textures, ResLayout* layout = nullptr) {
  ResLayout l;
  // The whole header is reserved as zeros and patched by position, because its offsets depend on
  // parts appended later.
  std::string s(0x6C, '\0');
  s.replace(0, 4, "FRES");
  // The length is passed because the bytes contain zeros, at which a bare literal would end.
  s.replace(4, 4, std::string("\x00\x03\x00\x04", 4));
  s[8] = char(0xFE);
  s[9] = char(0xFF);
  s[0x0B] = 0x10;
  putBe32(s, 0x10, 0x2000);
  for (size_t i = 0; i < files.size(); ++i) {
    l.fileHeaders.push_back(uint32_t(s.size()));
    s += std::string(8, '\0');
  }
  // Eight bytes of size and count plus a 16-byte root node make the 0x18, so two entries take 0x18
  // + 32 = 56 bytes. Both 16-bit links of an entry hold its own index, counted from 1 because the
  // root is node 0. The name and data words at node + 8 and node + 12 stay zero until the loops
  // below know their targets.
  auto dictionary = [&](size_t count) {
    const uint32_t at = uint32_t(s.size());
    be32(s, uint32_t(0x18 + 16 * count));
    be32(s, uint32_t(count));
    be32(s, 0xFFFFFFFF);
    be16(s, 1);
    be16(s, 0);
    be32(s, 0);
    be32(s, 0);
    for (size_t i = 0; i < count; ++i) {
      be32(s, 0xFFFFFFFF);
      be16(s, uint16_t(i + 1));
      be16(s, uint16_t(i + 1));
      be32(s, 0);
      be32(s, 0);
    }
    return at;
  };
  // For an empty list the 0 is only a placeholder: the loops and header patches that use the
  // position are skipped too.
  const uint32_t fileDict = files.empty() ? 0 : dictionary(files.size());
  const uint32_t texDict = textures.empty() ? 0 : dictionary(textures.size());
  const uint32_t strings = uint32_t(s.size());
  std::vector<uint32_t> fileNames, texNames;
  // Returns the position of the characters, not of the length word before them, since name offsets
  // point at the text. The length leaves out the terminator and padding.
  auto addName = [&](const std::string& n) {
    be32(s, uint32_t(n.size()));
    const uint32_t at = uint32_t(s.size());
    s += n;
    s += '\0';
    padTo(s, 4);
    return at;
  };
  for (const auto& f : files) fileNames.push_back(addName(f.first));
  for (const auto& t : textures) texNames.push_back(addName(t.name));
  // Taken before the padding to 0x100, so the gap before the first texture is not counted.
  const uint32_t stringsLength = uint32_t(s.size()) - strings;
  padTo(s, 0x100);
  for (size_t i = 0; i < textures.size(); ++i) {
    const TextureSpec& t = textures[i];
    const uint32_t at = uint32_t(s.size());
    l.textures.push_back(at);
    s += "FTEX";
    // The magic and these sixteen words take 0x44 bytes, and the fields down to the array length
    // end at 0xA8, where the five offset words begin. Adding or dropping a field would shift the
    // positions that rel patches.
    for (uint32_t v : {1u, t.width, t.height, 1u, t.mipCount, t.format, 0u, 1u, uint32_t(t.image.size()), 0u,
                       uint32_t(t.mips.size()), 0u, t.tileMode, t.swizzle, 0x200u, 16u})
      be32(s, v);
    for (int m = 0; m < 13; ++m) be32(s, 0);
    for (uint32_t v : {0u, t.mipCount, 0u, 1u}) be32(s, v);
    s += std::string("\x00\x01\x02\x03", 4);
    for (uint32_t r : t.registers) be32(s, r);
    be32(s, 0);  // handle
    be32(s, 0);  // array length
    for (int k = 0; k < 5; ++k) be32(s, 0);
    // The record is 0xBC bytes long and starts on a 0x100 boundary, so the image lands 0x100 after
    // the record's start.
    padTo(s, 0x100);
    const uint32_t image = uint32_t(s.size());
    s += t.image;
    padTo(s, 0x100);
    const uint32_t mips = uint32_t(s.size());
    s += t.mips;
    padTo(s, 0x100);
    // Offsets count from the field that holds them. With the record at 0x100 and the image at
    // 0x200, field 0xB0 sits at 0x1B0 and stores 0x50.
    auto rel = [&](uint32_t field, uint32_t target) { putBe32(s, at + field, target - (at + field)); };
    rel(0xA8, texNames[i]);
    rel(0xAC, texNames[i]);
    rel(0xB0, image);
    // Without mip data the word keeps its zero, although mips still holds a valid position.
    if (!t.mips.empty()) rel(0xB4, mips);
    // the dictionary node points at the record
    const uint32_t node = texDict + 0x18 + 16 * uint32_t(i);
    putBe32(s, node + 8, texNames[i] - (node + 8));
    putBe32(s, node + 12, at - (node + 12));
  }
  // File data is appended without padding, so a file starts right where the one before it ends.
  // The 8-byte header reserved near the front now gets its relative offset and length.
  for (size_t i = 0; i < files.size(); ++i) {
    const uint32_t at = uint32_t(s.size());
    l.fileData.push_back(at);
    s += files[i].second;
    putBe32(s, l.fileHeaders[i], at - l.fileHeaders[i]);
    putBe32(s, l.fileHeaders[i] + 4, uint32_t(files[i].second.size()));
    const uint32_t node = fileDict + 0x18 + 16 * uint32_t(i);
    putBe32(s, node + 8, fileNames[i] - (node + 8));
    putBe32(s, node + 12, l.fileHeaders[i] - (node + 12));
  }
  // Must follow the last append, as it records the finished length.
  putBe32(s, 0x0C, uint32_t(s.size()));
  putBe32(s, 0x18, stringsLength);
  putBe32(s, 0x1C, strings - 0x1C);
  if (!textures.empty()) {
    putBe32(s, 0x24, texDict - 0x24);
    s[0x52] = char(textures.size() >> 8);
    s[0x53] = char(textures.size());
  }
  if (!files.empty()) {
    putBe32(s, 0x4C, fileDict - 0x4C);
    s[0x66] = char(files.size() >> 8);
    s[0x67] = char(files.size());
  }
  if (layout) *layout = l;
  return s;
}
}  // namespace fixtures

namespace fixtures::jpc {
// One chunk: tag, size word, 4 zero bytes, the content from offset 0x0C, zero-padded to 32.
inline std::string chunk(const std::string& tag, uint32_t sizeWord, const std::string& content) {
  // A four-character tag is needed for the content to land at 0x0C. sizeWord is not derived from
  // the content, so callers pass the padded length themselves.
  std::string s = tag;
  be32(s, sizeWord);
  be32(s, 0);
  s += content;
  padTo(s, 32);
  return s;
}
// Header, flags and 122 filler bytes make 138, which chunk pads to the 160 in the size word.
inline std::string bem1(uint32_t flags = 0x71F) {
  std::string c;
  be32(c, flags);
  std::string rest = std::string(138 - 16, '\x11');
  // rest begins at chunk offset 16, so subtracting 16 turns a chunk offset into an index.
  rest[0x25 - 16] = 0;
  return chunk("BEM1", 160, c + rest);
}
// length is the chunk's size before padding and must be at least 16, because the subtraction below
// is unsigned. An 82-byte FLD1 pads to 96, which is the sizeWord that particle passes.
inline std::string fixed(const std::string& tag, uint32_t length, uint32_t sizeWord, uint32_t flags) {
  std::string c;
  be32(c, flags);
  std::string rest(length - 16, '\x22');
  if (tag == "ESP1") rest.replace(0, 4, std::string(4, '\0'));
  return chunk(tag, sizeWord, c + rest);
}
// A BSP1 chunk with canonical offsets for its tables.
inline std::string bsp1(const std::string& byteTable, int table1, int table2) {
  std::string head(0x60 - 12, '\0');
  // Lets the code below use offsets from the chunk's start, although head begins behind the
  // 12-byte chunk header.
  auto at = [&](uint32_t o) -> char& { return head[o - 12]; };
  // Offsets are worked out here and the body is padded to match further down, so both must round
  // alike. With 5 table bytes, table1 = 3 and table2 = 2, the first table runs from 0x68 to 0x7A,
  // the second from 0x7C to 0x88, and the size word is 0xA0.
  uint32_t end = 0x60 + uint32_t(byteTable.size());
  uint32_t o1 = 0, o2 = 0;
  if (table1) {
    end = 0x60 + ((uint32_t(byteTable.size()) + 3) & ~3u);
    o1 = end;
    end += 6 * table1;
  }
  if (table2) {
    end = (end + 3) & ~3u;
    o2 = end;
    end += 6 * table2;
  }
  at(0x10) = char(o1 >> 8), at(0x11) = char(o1);
  at(0x12) = char(o2 >> 8), at(0x13) = char(o2);
  at(0x14) = 0x3F;
  // Bit 0 here and the values 2 and 8 at 0x27 are set only when the matching table exists; 0x04
  // and 0x01 are set every time.
  at(0x24) = char((byteTable.empty() ? 0 : 1) | 0x04);
  at(0x25) = char(byteTable.size());
  at(0x27) = char((table1 ? 2 : 0) | (table2 ? 8 : 0) | 0x01);
  at(0x28) = char(table1);
  at(0x29) = char(table2);
  at(0x2C) = 10, at(0x2D) = 20, at(0x2E) = 30, at(0x2F) = char(255);
  std::string body = head + byteTable;
  padTo(body, 4);  // relative to a 32-aligned chunk start, offset 12 keeps the same alignment mod 4
  for (int i = 0; i < table1; ++i) {
    be16(body, uint16_t(0x100 + i));
    body += std::string("\x01\x02\x03\x04", 4);
  }
  while ((body.size() + 12) % 4) body += '\0';
  for (int i = 0; i < table2; ++i) {
    be16(body, uint16_t(0x200 + i));
    body += std::string("\x05\x06\x07\x08", 4);
  }
  return chunk("BSP1", (end + 31) & ~31u, body);
}
// The key count sits at chunk offset 16 and the keys start at 32, 16 bytes each. Values are
// consecutive bit patterns from 1.0f up, so no two are equal and a swapped value shows; key 1
// starts with 0x3F800004.
inline std::string kfa1(int keys) {
  std::string c = std::string(1, '\x07') + std::string(3, '\0') + char(keys) + "\x09\x0A" + std::string(13, '\0');
  for (int k = 0; k < keys; ++k)
    for (int v = 0; v < 4; ++v) be32(c, 0x3F800000u + uint32_t(k * 4 + v));
  return chunk("KFA1", (32 + 16 * keys + 31) & ~31u, c);
}
// An empty list still makes a 32-byte chunk. Ten indices fill 32 bytes exactly and eleven take 64.
inline std::string tdb1(const std::vector<uint16_t>& indices) {
  std::string c;
  for (uint16_t i : indices) be16(c, i);
  return chunk("TDB1", (12 + 2 * uint32_t(indices.size()) + 31) & ~31u, c);
}
// chunkCountDelta changes only the count in the header; no chunk is added or removed for it.
struct Particle {
  uint16_t id = 1;
  int fld = 0, kfa = 0;
  bool esp = false, ssp = false, etx = false;
  std::vector<uint16_t> textures;
  std::string bspBytes;
  int table1 = 0, table2 = 0;
  int chunkCountDelta = 0;
};
inline std::string particle(const Particle& p) {
  std::string s = "JEFFjpa1";
  be32(s, 0x01020304);
  // The 3 counts BEM1, BSP1 and TDB1, which are written for every particle.
  be32(s, uint32_t(3 + p.esp + p.ssp + p.etx + p.fld + p.kfa + p.chunkCountDelta));
  be32(s, 0x05060708);
  s += char(p.kfa);
  s += char(p.fld);
  s += char(p.textures.size());
  s += '\x0B';
  be16(s, p.id);
  s += "\x01\x02\x03\x04\x05\x06";
  // The particle header is 32 bytes, as is the container's, so chunks start on 32-byte boundaries
  // in the file.
  s += bem1();
  for (int i = 0; i < p.fld; ++i) s += fixed("FLD1", 82, 96, 0xFFFF030F);
  // Block i gets i keys, so the first has none and the blocks differ.
  for (int i = 0; i < p.kfa; ++i) s += kfa1(i);
  s += bsp1(p.bspBytes, p.table1, p.table2);
  if (p.esp) s += fixed("ESP1", 108, 128, 0x010FFF0F);
  if (p.ssp) s += fixed("SSP1", 81, 96, 0x01FF07FF);
  if (p.etx) s += fixed("ETX1", 47, 64, 0x10F);
  s += tdb1(p.textures);
  return s;
}
inline std::string container(const std::vector<Particle>& particles, const std::vector<std::string>& textures) {
  std::string s = "JPAC1-00";
  be16(s, uint16_t(particles.size()));
  be16(s, uint16_t(textures.size()));
  s += std::string(20, '\0');
  for (const Particle& p : particles) s += particle(p);
  // A texture here is just a 32-byte header with its name cut or zero-filled to 20 bytes; no image
  // data follows.
  for (const std::string& t : textures) {
    s += "TEX1";
    be32(s, 0x20);
    be32(s, 0);
    std::string name = t;
    name.resize(20, '\0');
    s += name;
  }
  return s;
}
}  // namespace fixtures::jpc

namespace fixtures::flyt {
inline void f32(std::string& s, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  be32(s, v);
}
// A name that fills the whole width gets no terminator.
inline std::string fixedName(const std::string& n, size_t width) {
  std::string s = n.substr(0, width);
  s.resize(width, '\0');
  return s;
}
// magic, size, body, padded to 4 (sections start 4-aligned in a canonical file)
inline std::string section(const std::string& magic, std::string body) {
  // Padding comes before the size is taken, so the size word includes it.
  padTo(body, 4);
  std::string s = magic;
  be32(s, uint32_t(8 + body.size()));
  return s + body;
}
inline std::string lyt1(const std::string& name) {
  std::string b;
  b += '\x01';
  b += std::string(3, '\0');
  for (float f : {1280.f, 720.f, 0.f, 0.f}) f32(b, f);
  b += name + '\0';
  return section("lyt1", b);
}
// Offsets count from the start of the offset table, not of the section. For "a" and "bc" they are
// 8 and 10.
inline std::string nameList(const std::string& magic, const std::vector<std::string>& names) {
  std::string b;
  be16(b, uint16_t(names.size()));
  be16(b, 0);
  uint32_t off = 4 * uint32_t(names.size());
  for (const std::string& n : names) {
    be32(b, off);
    off += uint32_t(n.size() + 1);
  }
  for (const std::string& n : names) b += n + '\0';
  return section(magic, b);
}
inline std::string material(const std::string& name, uint32_t flags, const std::string& subRecords) {
  std::string m = fixedName(name, 28);
  m += std::string("\x10\x20\x30\xff\x40\x50\x60\xff", 8);
  be32(m, flags);
  return m + subRecords;
}
// Offsets count from the section's start, past 8 header and 4 count bytes. Two 40-byte materials
// without sub-records get 20 and 60.
inline std::string mat1(const std::vector<std::string>& materials) {
  std::string b;
  be16(b, uint16_t(materials.size()));
  be16(b, 0);
  uint32_t off = 12 + 4 * uint32_t(materials.size());
  for (const std::string& m : materials) {
    be32(b, off);
    off += uint32_t(m.size());
  }
  for (const std::string& m : materials) b += m;
  return section("mat1", b);
}
// Always 84 bytes. Builders that learn their length later pass size 0 and overwrite the word at
// offset 4.
inline std::string paneHeader(const std::string& magic, uint32_t size, const std::string& name) {
  std::string s = magic;
  be32(s, size);
  s += std::string("\x01\x04\xff\x00", 4);
  s += fixedName(name, 24) + fixedName("info", 8);
  for (float f : {1.f, 2.f, 0.f, 0.f, 0.f, 90.f, 1.f, 1.f, 64.f, 32.f}) f32(s, f);
  return s;
}
inline std::string pan1(const std::string& name) { return paneHeader("pan1", 84, name); }
inline std::string colors4() { return std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10", 16); }
inline std::string texSet() {
  std::string s;
  for (float f : {0.f, 0.f, 1.f, 0.f, 0.f, 1.f, 1.f, 1.f}) f32(s, f);
  return s;
}
inline std::string pic1(const std::string& name, int sets) {
  std::string s = paneHeader("pic1", 104 + 32 * sets, name) + colors4();
  be16(s, 3);
  s += char(sets);
  s += '\0';
  for (int i = 0; i < sets; ++i) s += texSet();
  return s;
}
// Offsets count from the pane's start: 84 header bytes and 28 more put the content at 112, and its
// 52 bytes put the frame table at 164.
inline std::string wnd1(const std::string& name, int frames) {
  std::string s;
  for (int i = 0; i < 8; ++i) be16(s, uint16_t(i));
  s += char(frames);
  s += '\x02';
  s += std::string(2, '\0');
  const uint32_t content = 112, table = content + 20 + 32;
  be32(s, content);
  be32(s, table);
  s += colors4();
  be16(s, 1);
  s += '\x01';
  s += '\0';
  s += texSet();
  // Frame records follow the table, 4 bytes each. Two frames get the offsets 172 and 176.
  for (int i = 0; i < frames; ++i) be32(s, table + 4 * frames + 4 * i);
  for (int i = 0; i < frames; ++i) {
    be16(s, uint16_t(i));
    s += '\x01';
    s += '\0';
  }
  std::string out = paneHeader("wnd1", 0, name) + s;
  padTo(out, 4);
  putBe32(out, 4, uint32_t(out.size()));
  return out;
}
inline std::string txt1(const std::string& name, const std::u16string& text, const std::string& id, bool transform,
                        uint16_t bufferSize = 0) {
  std::string s = paneHeader("txt1", 0, name);
  // Where the text begins: the optional transform offset adds one word to the 160 fixed bytes.
  const uint32_t fixedEnd = transform ? 164 : 160;
  std::u16string units = text;
  // Text that already ends in a zero unit gets no second one. Both lengths below are in bytes, and
  // only the first counts the terminator: "Hi" gives 6 and 4.
  if (units.empty() || units.back() != 0) units.push_back(0);
  be16(s, bufferSize ? bufferSize : uint16_t(2 * units.size()));
  be16(s, uint16_t(2 * (units.size() - 1)));
  be16(s, 2);
  be16(s, 0);
  s += std::string("\x01\x02", 2);
  s += char(transform ? 0x10 : 0);
  s += '\0';
  f32(s, 0.f);
  be32(s, fixedEnd);
  s += std::string("\xff\xff\xff\xff\x80\x80\x80\xff", 8);
  for (float f : {20.f, 20.f, 0.f, 0.f}) f32(s, f);
  // The word stays zero when there is no id; otherwise it is patched after the text, whose length
  // decides the position.
  const size_t idOffsetAt = s.size();
  be32(s, 0);
  for (float f : {1.f, -1.f, 1.f, 1.f}) f32(s, f);
  s += std::string("\x00\x00\x00\xff\x00\x00\x00\xff", 8);
  f32(s, 0.f);
  const size_t transformAt = s.size();
  if (transform) be32(s, 0);
  for (char16_t u : units) be16(s, uint16_t(u));
  padTo(s, 4);
  if (!id.empty()) {
    putBe32(s, idOffsetAt, uint32_t(s.size()));
    s += id + '\0';
    padTo(s, 4);
  }
  if (transform) {
    putBe32(s, transformAt, uint32_t(s.size()));
    f32(s, 0.5f);
    f32(s, 0.25f);
    s += "\x01\x02\x03\x04";
  }
  putBe32(s, 4, uint32_t(s.size()));
  return s;
}
// One text entry (the writer's form: data at 12, name behind it).
inline std::string usd1Text(const std::string& name, const std::string& text) {
  std::string e;
  std::string data = text;
  padTo(data, 4);
  std::string n = name + '\0';
  padTo(n, 4);
  // Offsets count from the entry's start. "abcde" is padded to 8 bytes, so the name is at 20 and
  // the stored length is 8; empty text gets data offset 0 and the name at 12.
  be32(e, 12 + uint32_t(data.size()));
  be32(e, text.empty() ? 0 : 12);
  be16(e, uint16_t(data.size()));
  e += '\0';
  e += '\0';
  e += data + n;
  std::string b;
  be16(b, 1);
  be16(b, 0);
  return section("usd1", b + e);
}
inline std::string prt1(const std::string& name, const std::string& propertyPane, const std::string& partName) {
  std::string s = paneHeader("prt1", 0, name);
  be32(s, 1);
  f32(s, 1.f);
  f32(s, 1.f);
  // The property record is 40 bytes, so the nested pane starts at record + 40 and the 52-byte
  // block right behind that pane. Offsets count from the start of prt1.
  const uint32_t record = uint32_t(s.size());
  s += fixedName("prop", 24) + "\x01\x02\x03\x04";
  be32(s, record + 40);
  be32(s, 0);
  be32(s, uint32_t(record + 40 + propertyPane.size()));
  s += propertyPane;
  s += std::string(52, '\x33');
  s += partName + '\0';
  padTo(s, 4);
  putBe32(s, 4, uint32_t(s.size()));
  return s;
}
// The two markers are bare 8-byte sections; nesting comes only from their order around the nodes.
inline std::string children(const std::vector<std::string>& nodes) {
  std::string s = "pas1";
  be32(s, 8);
  for (const std::string& n : nodes) s += n;
  s += "pae1";
  be32(s, 8);
  return s;
}
inline std::string grp1(const std::string& name, const std::vector<std::string>& panes) {
  std::string s = "grp1";
  be32(s, 36 + 24 * uint32_t(panes.size()));
  s += fixedName(name, 24);
  be16(s, uint16_t(panes.size()));
  be16(s, 0);
  for (const std::string& p : panes) s += fixedName(p, 24);
  return s;
}
// The section count is taken from the caller, not worked out from body.
inline std::string layout(const std::string& body, uint16_t sections) {
  std::string s = "FLYT";
  be16(s, 0xFEFF);
  be16(s, 20);
  be32(s, 0x02020000);
  be32(s, uint32_t(20 + body.size()));
  be16(s, sections);
  be16(s, 0);
  return s + body;
}
}  // namespace fixtures::flyt
