/*
 * Feeds hand-built BDT images to the loader and checks the blocks it cuts out and the errors it
 * returns. An image is a 28-byte header with a big-endian entry count, then 8-byte offset and size
 * pairs, then the data.
 */
#include "filetypes/bdt.h"

#include <gtest/gtest.h>

#include "support/builders.h"

namespace {
// Offsets count from the start of the file, so a caller must allow for the table: with four
// entries the tail starts at 28 + 4 * 8 = 60.
std::string bdt(const std::vector<std::pair<uint32_t, uint32_t>>& entries, const std::string& tail) {
  std::string f;
  fixtures::be32(f, uint32_t(entries.size()));
  f += std::string(24, '\0');
  for (auto [off, size] : entries) {
    fixtures::be32(f, off);
    fixtures::be32(f, size);
  }
  return f + tail;
}

BDTError loadFrom(FileTypes::BDTFile& b, const std::string& bytes) {
  std::stringstream in(bytes);
  return b.load(in);
}

TEST(Bdt, BlocksByOffsetAndSize) {
  FileTypes::BDTFile b;
  // Blocks may share bytes, be empty or reach into the table: offset 28 is the first entry's own
  // offset field, whose upper two bytes are 0.
  ASSERT_EQ(loadFrom(b, bdt({{60, 4}, {60, 4}, {62, 0}, {28, 2}}, "ABCDEFGH")), BDTError::NONE);
  ASSERT_EQ(b.blocks.size(), 4u);
  EXPECT_EQ(b.blocks[0], "ABCD");
  EXPECT_EQ(b.blocks[1], "ABCD");
  EXPECT_EQ(b.blocks[2], "");
  EXPECT_EQ(b.blocks[3], std::string("\x00\x00", 2));
  FileTypes::BDTFile empty;
  EXPECT_EQ(loadFrom(empty, bdt({}, "")), BDTError::NONE);
  EXPECT_TRUE(empty.entries.empty());
}

TEST(Bdt, DamagedFiles) {
  std::string nonzero = bdt({}, "");
  // Byte 10 lies in the 24 header bytes that must be zero.
  nonzero[10] = 1;
  struct Case {
    const char* name;
    std::string file;
    BDTError err;
  };
  // 36 + 0xFFFFFFF0 wraps to 20 in 32 bits, so the end of the huge block must be computed wider.
  // The last row has count 0, and its eight surplus bytes are accepted.
  const Case cases[] = {
      {"nonzero header byte", nonzero, BDTError::UNEXPECTED_VALUE},
      {"short header", std::string(20, '\0'), BDTError::REACHED_EOF},
      {"block past the end", bdt({{36, 100}}, "xy"), BDTError::REACHED_EOF},
      {"huge block", bdt({{36, 0xFFFFFFF0u}}, "xy"), BDTError::REACHED_EOF},
      {"huge count", bdt({}, "") + std::string(8, '\0'), BDTError::NONE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileTypes::BDTFile b;
    EXPECT_EQ(loadFrom(b, c.file), c.err);
  }
  std::string huge = bdt({}, "");
  // Makes the count 0x7F000000 in a 28-byte file.
  huge[0] = 0x7F;
  FileTypes::BDTFile b;
  EXPECT_EQ(loadFrom(b, huge), BDTError::REACHED_EOF);
}
}  // namespace
