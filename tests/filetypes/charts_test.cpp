/*
 * Checks that chart lists load, give the right derived island and item numbers, and are written
 * back unchanged. A list is a big-endian count followed by 38-byte records. The item numbers come
 * through a lookup function shared by the whole program, which the round trip test installs and
 * takes out again.
 */
#include "filetypes/charts.h"

#include <gtest/gtest.h>

#include "support/builders.h"

namespace {
std::string record(uint8_t number, int8_t x, int8_t y, uint8_t seed) {
  std::string r = {char(seed), char(seed + 1), char(number), char(2), char(x), char(y)};
  // The high byte names the record and the low byte the position, so a misplaced value shows where
  // it came from.
  for (int i = 0; i < 16; ++i) fixtures::be16(r, uint16_t(seed * 256 + i));
  return r;
}

std::string chartFile(const std::vector<std::string>& records) {
  std::string f;
  fixtures::be32(f, uint32_t(records.size()));
  for (const auto& r : records) f += r;
  return f;
}

ChartError loadFrom(FileTypes::ChartList& c, const std::string& b) {
  std::stringstream in(b);
  return c.load(in);
}

TEST(Charts, RoundTripAndDerivedValues) {
  setIslandChartLookup([](uint8_t island) -> uint8_t { return uint8_t(200 + island); });
  // Positions run from -3 to 3 on both axes, which makes 7 * 7 islands from 1 at (-3, -3) to 49 at
  // (3, 3). Numbers 0 and 50 lie outside that range and give item 255. The record numbered 7 sits
  // on island 49 and has item 200 + 49 = 249, so the item follows the position and not the number.
  const std::string file = chartFile({record(1, -3, -3, 1), record(0, 3, 3, 2), record(50, 3, 3, 3), record(7, 3, 3, 4)});
  FileTypes::ChartList c;
  ASSERT_EQ(loadFrom(c, file), ChartError::NONE);
  ASSERT_EQ(c.charts.size(), 4u);
  EXPECT_EQ(c.charts[0].islandNumber(), 1);
  EXPECT_EQ(c.charts[0].itemIfNumbered(), 201);
  EXPECT_EQ(c.charts[1].islandNumber(), 49);
  EXPECT_EQ(c.charts[1].itemIfNumbered(), 255);
  EXPECT_EQ(c.charts[2].itemIfNumbered(), 255);
  EXPECT_EQ(c.charts[3].itemId, 249);
  EXPECT_EQ(c.charts[0].groups[3][3], 256 + 15);
  std::stringstream out;
  ASSERT_EQ(c.write(out), ChartError::NONE);
  EXPECT_EQ(out.str(), file);
  setIslandChartLookup(nullptr);
}

TEST(Charts, EmptyAndDamagedLists) {
  FileTypes::ChartList empty;
  ASSERT_EQ(loadFrom(empty, std::string(4, '\0')), ChartError::NONE);
  std::stringstream out;
  ASSERT_EQ(empty.write(out), ChartError::NONE);
  EXPECT_EQ(out.str(), std::string(4, '\0'));
  const std::string file = chartFile({record(1, 0, 0, 1), record(2, 0, 0, 2)});
  FileTypes::ChartList cut;
  // The file has 4 + 2 * 38 = 80 bytes. Without the last five the second record is incomplete, and
  // the one read before it is kept.
  EXPECT_EQ(loadFrom(cut, file.substr(0, file.size() - 5)), ChartError::REACHED_EOF);
  EXPECT_EQ(cut.charts.size(), 1u);
  std::string huge = file;
  huge[0] = 0x7F;
  FileTypes::ChartList h;
  EXPECT_EQ(loadFrom(h, huge), ChartError::REACHED_EOF);
  FileTypes::ChartList s;
  EXPECT_EQ(loadFrom(s, "\x00"), ChartError::REACHED_EOF);
}
}  // namespace
