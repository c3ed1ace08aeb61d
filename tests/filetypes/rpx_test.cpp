/*
 * Runs ELF images built by the fixtures through compressRPX and decompressRPX and looks at the
 * results in two ways: by reading header words at fixed places, and by loading the output with
 * FileTypes::ELF. Most cases start from imageSections, whose order the tests rely on through
 * section indices 1 to 4. Compressed sections are also made by hand with zlib, so that the
 * decompressor can be given stated sizes and streams that disagree.
 */
#include "filetypes/wiiurpx.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "filetypes/elf.h"
#include "support/builders.h"

namespace {
using fixtures::getBe32;
using fixtures::Section;

std::string zlibOf(const std::string& data) {
  uLongf len = compressBound(uLong(data.size()));
  // compressBound gives the worst case for this length. compress then sets len to the real length,
  // and the resize below cuts off the unused rest.
  std::string out(len, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(data.data()), uLong(data.size()));
  out.resize(len);
  return out;
}

// Lays out a compressed section's content: the unpacked size as a big-endian word, then the zlib
// stream. The size is the caller's, so it may differ from what the stream really gives.
std::string packed(uint32_t stated, const std::string& data) {
  std::string s;
  fixtures::be32(s, stated);
  return s + zlibOf(data);
}

uint32_t crcOf(const std::string& d) {
  return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(d.data()), uInt(d.size())));
}

// An image of five sections: null, compressed text, plain data, CRC table, NOBITS.
std::vector<Section> imageSections() {
  // The CRC table needs one 4-byte entry for each of the five sections, hence 20 bytes. The last
  // section states a size of 0x40 but has no bytes in the file.
  return {
      {0, 0, 0, 0, "", 0},
      {1, SHF_RPL_ZLIB | 6, 0x02000000, 32, std::string(0x10000, '\0'), 0},
      {1, 3, 0x10000000, 4, "plain data", 0},
      {SHT_RPL_CRCS, 0, 0, 4, std::string(20, '\0'), 0},
      {8, 3, 0x10001000, 0, "", 0x40},
  };
}

// Holds only for files whose section table starts at 64. Headers are 40 bytes, and of their words
// field 2 is the flags, 4 the offset and 5 the size.
uint32_t shdrWord(const std::string& f, int i, int field) { return getBe32(f, 64 + 40 * i + 4 * field); }

// Hands back the output even when the conversion fails, so a test can check what had been written
// by then.
RPXError run(RPXError (*fn)(std::istream&, std::ostream&), const std::string& in, std::string& out) {
  std::stringstream i(in), o;
  const RPXError err = fn(i, o);
  out = o.str();
  return err;
}

TEST(Rpx, CompressThenDecompressRestoresSections) {
  const std::string image = fixtures::elf(imageSections());
  std::string rpx, back;
  ASSERT_EQ(run(compressRPX, image, rpx), RPXError::NONE);
  EXPECT_EQ(rpx.size() % 64, 0u);
  // The zero section becomes its size word and a zlib stream.
  const uint32_t off = shdrWord(rpx, 1, 4);
  EXPECT_EQ(rpx.substr(off, 4), std::string("\x00\x01\x00\x00", 4));
  // 78 9C is the zlib header for the default compression level, right behind the 4-byte size word.
  EXPECT_EQ(uint8_t(rpx[off + 4]), 0x78);
  EXPECT_EQ(uint8_t(rpx[off + 5]), 0x9C);
  // CRC table: section 1's entry is the CRC of 64 KiB of zeros; null, CRC and NOBITS are 0.
  const uint32_t crcOff = shdrWord(rpx, 3, 4);
  EXPECT_EQ(getBe32(rpx, crcOff + 4), crcOf(std::string(0x10000, '\0')));
  EXPECT_EQ(getBe32(rpx, crcOff + 8), crcOf("plain data"));
  EXPECT_EQ(getBe32(rpx, crcOff + 0), 0u);
  EXPECT_EQ(getBe32(rpx, crcOff + 12), 0u);
  EXPECT_EQ(getBe32(rpx, crcOff + 16), 0u);

  ASSERT_EQ(run(decompressRPX, rpx, back), RPXError::NONE);
  FileTypes::ELF e;
  std::stringstream in(back);
  ASSERT_EQ(e.load(in), ELFError::NONE);
  EXPECT_EQ(e.sections[1].data, std::string(0x10000, '\0'));
  // The flag stays set on the unpacked section, just as in the input image, so the result can be
  // compressed again.
  EXPECT_EQ(e.sections[1].shdr.sh_flags & SHF_RPL_ZLIB, SHF_RPL_ZLIB);
  EXPECT_EQ(e.sections[2].data, "plain data");
  // The NOBITS section keeps its stated size through both conversions although the file holds no
  // bytes for it.
  EXPECT_EQ(e.sections[4].shdr.sh_size, 0x40u);
  // Converting back gives the same container again.
  std::string again;
  ASSERT_EQ(run(compressRPX, back, again), RPXError::NONE);
  EXPECT_EQ(again, rpx);
}

// A file whose table stands 8 bytes past the header.
std::string withTableAt72(std::string f, int count) {
  // The offsets are changed first, while the table still stands at 64 where shdrWord looks for it.
  // Zero offsets belong to sections without bytes and stay zero.
  for (int i = 0; i < count; ++i)
    if (const uint32_t off = shdrWord(f, i, 4); off != 0) fixtures::putBe32(f, 64 + 40 * i + 16, off + 8);
  // Everything from 64 on moves by 8, which is what the raised offsets and the new table position
  // in header word 32 account for.
  f.insert(64, 8, '\0');
  fixtures::putBe32(f, 32, 72);
  return f;
}

// The table of the input may stand anywhere; the output states where it put its own.
TEST(Rpx, ATableAwayFromTheHeaderIsWrittenWhereTheHeaderSays) {
  const int count = int(imageSections().size());
  std::string rpx, back;
  ASSERT_EQ(run(compressRPX, withTableAt72(fixtures::elf(imageSections()), count), rpx), RPXError::NONE);
  ASSERT_EQ(run(decompressRPX, withTableAt72(rpx, count), back), RPXError::NONE);
  // ELF::load finds the table through the header, so a header that still gave the input's 72 would
  // fail for either output.
  for (const std::string* out : {&rpx, &back}) {
    FileTypes::ELF e;
    std::stringstream in(*out);
    ASSERT_EQ(e.load(in), ELFError::NONE);
    ASSERT_EQ(e.sections.size(), size_t(count));
    EXPECT_EQ(e.sections[2].data, "plain data");
    EXPECT_EQ(e.sections[4].shdr.sh_size, 0x40u);
  }
  EXPECT_EQ(back.substr(shdrWord(back, 1, 4), 0x10000), std::string(0x10000, '\0'));
}

// An RPX by hand: one compressed section whose stated size is given.
std::string rpxWith(uint32_t stated, const std::string& data) {
  auto secs = imageSections();
  secs[1].flags = 6;  // builder stores bytes as given
  secs[1].data = packed(stated, data);
  std::string f = fixtures::elf(secs);
  // The flags word of section 1: the table at 64, one header of 40 bytes, then the third word.
  fixtures::putBe32(f, 64 + 40 + 8, SHF_RPL_ZLIB | 6);
  return f;
}

TEST(Rpx, StatedSizeHandling) {
  std::string out;
  ASSERT_EQ(run(decompressRPX, rpxWith(5000, std::string(100, 'q')), out), RPXError::NONE);
  // The stated size acts as an upper limit: a stream of 100 bytes under a stated 5000 is accepted,
  // and the header gets the real 100.
  EXPECT_EQ(shdrWord(out, 1, 5), 100u);
  // Here the stream holds more than the 50 bytes stated, and the conversion fails instead of
  // cutting the data short.
  EXPECT_EQ(run(decompressRPX, rpxWith(50, std::string(100, 'q')), out), RPXError::ZLIB_ERROR);
  // A stated size of 4 GiB must not be allocated.
  ASSERT_EQ(run(decompressRPX, rpxWith(0xFFFFFFF0u, std::string(100, 'q')), out), RPXError::NONE);
  EXPECT_EQ(shdrWord(out, 1, 5), 100u);
}

TEST(Rpx, DataOrderIsKept) {
  auto secs = imageSections();
  std::string image = fixtures::elf(secs);
  // Swap the file order of sections 1 and 2 by giving 2 a lower offset.
  FileTypes::ELF e;
  std::stringstream in(image);
  ASSERT_EQ(e.load(in), ELFError::NONE);
  std::swap(e.sections[1].shdr.sh_offset, e.sections[2].shdr.sh_offset);
  std::stringstream reordered;
  ASSERT_EQ(e.write(reordered), ELFError::NONE);
  std::string rpx;
  ASSERT_EQ(run(compressRPX, reordered.str(), rpx), RPXError::NONE);
  // Section 2 must still come before section 1 in the file, although its header has the higher
  // index.
  EXPECT_LT(shdrWord(rpx, 2, 4), shdrWord(rpx, 1, 4));
}

TEST(Rpx, Failures) {
  const std::string image = fixtures::elf(imageSections());
  std::string out;
  // The input is 64 bytes long, enough for an ELF header, so it is refused for its magic and not
  // for its length.
  EXPECT_EQ(run(compressRPX, "Yaz0" + std::string(60, '\0'), out), RPXError::NOT_RPX);
  EXPECT_EQ(run(decompressRPX, "Yaz0" + std::string(60, '\0'), out), RPXError::NOT_RPX);
  std::string stride = image;
  // The low byte of the section header size: 40 becomes 48, a stride that neither direction
  // accepts.
  stride[47] = 0x30;
  EXPECT_EQ(run(compressRPX, stride, out), RPXError::UNEXPECTED_VALUE);
  EXPECT_EQ(run(decompressRPX, stride, out), RPXError::UNEXPECTED_VALUE);
  auto secs = imageSections();
  // Sixteen bytes are four CRC entries for five sections.
  secs[3].data = std::string(16, '\0');
  EXPECT_EQ(run(compressRPX, fixtures::elf(secs), out), RPXError::UNEXPECTED_VALUE);
  // The table has to be checked before the header goes out, so a refused image must not leave the
  // start of an ELF file.
  EXPECT_NE(out.substr(0, 4), "\x7F" "ELF");
  // With its type changed, the image has no CRC section left and no longer counts as RPX content.
  secs[3].type = 1;
  EXPECT_EQ(run(compressRPX, fixtures::elf(secs), out), RPXError::NOT_RPX);
  // The cuts fall before the header, inside it, inside the section table, and on the last byte of
  // the CRC table, which is the last data in the file.
  for (size_t cut : {size_t(0), size_t(30), size_t(100), image.size() - 1}) {
    EXPECT_EQ(run(compressRPX, image.substr(0, cut), out), RPXError::REACHED_EOF) << cut;
  }
  std::string garbage = rpxWith(100, "x");
  const uint32_t off = getBe32(garbage, 64 + 40 + 16);
  // Skips the size word and breaks the first byte of the zlib header, so the stream is refused
  // before it yields any data.
  garbage[off + 4] = 0x12;
  EXPECT_EQ(run(decompressRPX, garbage, out), RPXError::ZLIB_ERROR);
}
}  // namespace
