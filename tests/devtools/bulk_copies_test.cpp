/*
 * Checks the bulk copy statistics and the watch line with made-up times, addresses and sizes, so
 * no test waits or copies memory. The statistics keep state between calls: note counts a copy and
 * returns text only once more than 5 s have passed, so the order and times of the calls matter.
 * The watch line is tried separately, one call per case.
 */
#include <gtest/gtest.h>

#include "devtools/bulk_copies.h"

namespace {
using ks::debug::BulkCopyStats;
using ks::debug::bulk_copy_watch_line;

TEST(DevtoolsBulkCopies, ReportComesOnlyAfterMoreThanFiveSeconds) {
  BulkCopyStats s;
  const s64 t0 = 1'000;
  EXPECT_FALSE(s.note(0x02001000, 0x20, t0));
  EXPECT_FALSE(s.note(0x02001000, 0x20, t0 + 5'000'000'000));  // exactly 5 s: not yet
  const auto report = s.note(0x02001000, 0x20, t0 + 5'000'000'001);
  ASSERT_TRUE(report);
  EXPECT_EQ(*report, "bulk copies in the last 5 s (calls, lr, size):\n        3 02001000 20");
  // Counting starts afresh from the report's time.
  EXPECT_FALSE(s.note(0x02001000, 0x20, t0 + 10'000'000'001));
  // The call before came exactly 5 s after the last report, so it was only counted and shows up
  // here. With equal counts the higher lr comes first.
  EXPECT_EQ(*s.note(0x02001004, 0, t0 + 10'000'000'002),
            "bulk copies in the last 5 s (calls, lr, size):\n        1 02001004 0\n        1 02001000 20");
}

TEST(DevtoolsBulkCopies, RowsSortByCallsThenLrThenSizeAndStopAt25) {
  BulkCopyStats s;
  s.note(0x100, 8, 1);
  for (u32 i = 0; i < 30; ++i) s.note(0x200 + i, 4, 1);
  s.note(0x100, 8, 1);
  s.note(0x100, 16, 1);
  s.note(0x100, 16, 1);
  const auto report = s.note(0x500, 1, 6'000'000'002);
  ASSERT_TRUE(report);
  const std::string& r = *report;
  EXPECT_EQ(r.find("\n        2 00000100 10\n        2 00000100 8\n        1 00000500 1\n        1 0000021D 4"),
            r.find('\n'))
      << r;
  // 33 different pairs of lr and size were noted, but only 25 rows come out, each with a newline
  // before it.
  EXPECT_EQ(std::count(r.begin(), r.end(), '\n'), 25);
}

// A hit needs destination <= w < destination + size: 0x10000000 + 0x10 covers 0x1000000F but not
// 0x10000010.
TEST(DevtoolsBulkCopies, WatchLineForCopiesThatCoverTheWord) {
  GuestContext ctx{};
  ctx.lr = 0x02004444;
  struct Case {
    u32 destination, size, w;
    bool hit;
  } cases[] = {
      {0x10000000, 0x10, 0x10000000, true},
      {0x10000000, 0x10, 0x1000000F, true},
      {0x10000000, 0x10, 0x10000010, false},
      {0x10000000, 0, 0x10000000, false},            // an empty copy never matches
      {0x10000001, 0x10, 0x10000000, false},         // starts behind the word
      {0xFFFFFFF0, 0x20, 0xFFFFFFF8, false},         // the end wraps
      {0x10000000, 0x10, 0, false},                  // no watch armed
  };
  for (const auto& c : cases) {
    const auto line = bulk_copy_watch_line(ctx, c.destination, c.size, "memcpy", c.w);
    EXPECT_EQ(line.has_value(), c.hit) << std::hex << c.destination << "+" << c.size << " w " << c.w;
  }
  const auto line = bulk_copy_watch_line(ctx, 0x10000000, 0x10, "OSBlockSet", 0x10000004);
  EXPECT_EQ(line->substr(0, line->find('\n')), "watch: OSBlockSet 10000000+10 covers 10000004, from lr=02004444");
}
}  // namespace
