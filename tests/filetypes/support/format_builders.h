// Test-side builders of canonical DDS images, layout images, model containers, particle
// containers and layouts, written from the formats' tables, independently of the readers.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/builders.h"

namespace fixtures {
inline void le32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += char(v >> (8 * i));
}

struct DDSHeader {
  uint32_t headerSize = 124, flags = 0x1007, height = 4, width = 4, pitch = 0, depth = 0, mipCount = 0;
  uint32_t pfSize = 32, pfFlags = 0x4;
  std::string fourCC = "DXT1";
  uint32_t bitCount = 0, masks[4] = {0, 0, 0, 0};
  uint32_t caps = 0x1000;
  std::vector<uint32_t> dx10;  // five words when given
};
inline std::string dds(const DDSHeader& h, const std::string& pixels) {
  std::string s = "DDS ";
  for (uint32_t v : {h.headerSize, h.flags, h.height, h.width, h.pitch, h.depth, h.mipCount}) le32(s, v);
  for (int i = 0; i < 11; ++i) le32(s, 0);
  le32(s, h.pfSize);
  le32(s, h.pfFlags);
  std::string cc = h.fourCC;
  cc.resize(4, '\0');
  s += cc;
  le32(s, h.bitCount);
  for (uint32_t m : h.masks) le32(s, m);
  le32(s, h.caps);
  for (int i = 0; i < 4; ++i) le32(s, 0);
  for (uint32_t v : h.dx10) le32(s, v);
  return s + pixels;
}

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

struct TextureSpec {
  std::string name = "tex";
  uint32_t width = 16, height = 16, mipCount = 1, format = 0x31, tileMode = 4, swizzle = 0xD0000;
  std::string image;  // image data as stored
  std::string mips;   // mip data as stored (empty: mip offset 0)
  uint32_t registers[5] = {0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55555555};
};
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
  std::string s(0x6C, '\0');
  s.replace(0, 4, "FRES");
  s.replace(4, 4, std::string("\x00\x03\x00\x04", 4));
  s[8] = char(0xFE);
  s[9] = char(0xFF);
  s[0x0B] = 0x10;
  putBe32(s, 0x10, 0x2000);
  for (size_t i = 0; i < files.size(); ++i) {
    l.fileHeaders.push_back(uint32_t(s.size()));
    s += std::string(8, '\0');
  }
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
  const uint32_t fileDict = files.empty() ? 0 : dictionary(files.size());
  const uint32_t texDict = textures.empty() ? 0 : dictionary(textures.size());
  const uint32_t strings = uint32_t(s.size());
  std::vector<uint32_t> fileNames, texNames;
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
  const uint32_t stringsLength = uint32_t(s.size()) - strings;
  padTo(s, 0x100);
  for (size_t i = 0; i < textures.size(); ++i) {
    const TextureSpec& t = textures[i];
    const uint32_t at = uint32_t(s.size());
    l.textures.push_back(at);
    s += "FTEX";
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
    padTo(s, 0x100);
    const uint32_t image = uint32_t(s.size());
    s += t.image;
    padTo(s, 0x100);
    const uint32_t mips = uint32_t(s.size());
    s += t.mips;
    padTo(s, 0x100);
    auto rel = [&](uint32_t field, uint32_t target) { putBe32(s, at + field, target - (at + field)); };
    rel(0xA8, texNames[i]);
    rel(0xAC, texNames[i]);
    rel(0xB0, image);
    if (!t.mips.empty()) rel(0xB4, mips);
    // the dictionary node points at the record
    const uint32_t node = texDict + 0x18 + 16 * uint32_t(i);
    putBe32(s, node + 8, texNames[i] - (node + 8));
    putBe32(s, node + 12, at - (node + 12));
  }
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
  std::string s = tag;
  be32(s, sizeWord);
  be32(s, 0);
  s += content;
  padTo(s, 32);
  return s;
}
inline std::string bem1(uint32_t flags = 0x71F) {
  std::string c;
  be32(c, flags);
  std::string rest = std::string(138 - 16, '\x11');
  rest[0x25 - 16] = 0;
  return chunk("BEM1", 160, c + rest);
}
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
  auto at = [&](uint32_t o) -> char& { return head[o - 12]; };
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
inline std::string kfa1(int keys) {
  std::string c = std::string(1, '\x07') + std::string(3, '\0') + char(keys) + "\x09\x0A" + std::string(13, '\0');
  for (int k = 0; k < keys; ++k)
    for (int v = 0; v < 4; ++v) be32(c, 0x3F800000u + uint32_t(k * 4 + v));
  return chunk("KFA1", (32 + 16 * keys + 31) & ~31u, c);
}
inline std::string tdb1(const std::vector<uint16_t>& indices) {
  std::string c;
  for (uint16_t i : indices) be16(c, i);
  return chunk("TDB1", (12 + 2 * uint32_t(indices.size()) + 31) & ~31u, c);
}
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
  be32(s, uint32_t(3 + p.esp + p.ssp + p.etx + p.fld + p.kfa + p.chunkCountDelta));
  be32(s, 0x05060708);
  s += char(p.kfa);
  s += char(p.fld);
  s += char(p.textures.size());
  s += '\x0B';
  be16(s, p.id);
  s += "\x01\x02\x03\x04\x05\x06";
  s += bem1();
  for (int i = 0; i < p.fld; ++i) s += fixed("FLD1", 82, 96, 0xFFFF030F);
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
