// The report formats of the developer switches.
#include "core/betype.h"
#include "fps60_fixture.h"
#include "highfps/memory_diff.h"
#include "highfps/uniform_diagnostics.h"

namespace ks::fps60::test {
namespace {
// Feeds hand-made memory snapshots to the report functions and compares the text they return, then
// checks the parsers of the switch patterns. The snapshots hold words in guest byte order, which
// stored() produces for floats, in a region based at 0x10000000, so word i appears at that address
// plus 4 * i. No fixture is needed, since nothing here touches guest memory or per-frame state.
u32 stored(f32 v) { return mem::byte_swap(bits(v)); }

MemorySnapshot region(std::vector<u32> words) { return {MemoryRegion{0x10000000, std::move(words)}}; }

TEST(HighFpsDiagnostics, TickDiffReportsSpansOfAtLeast24Words) {
  std::vector<u32> before(200, 0), after(200, 0);
  for (int i = 10; i < 33; ++i) after[i] = stored(1.5f);   // 23 words: skipped
  // Word 100 is byte 0x190, hence the address 10000190. The line gives the full length of 24 but
  // prints fewer values than that.
  for (int i = 100; i < 124; ++i) after[i] = stored(2.5f);  // 24 words: reported
  EXPECT_EQ(tick_diff_report(120, region(before), region(after)),
            "logic frame 120 changed:\n  10000190     24 words: 2.5 2.5 2.5 2.5 2.5 2.5 2.5 2.5 2.5 2.5 2.5 2.5 2.5 "
            "2.5 2.5");
}

TEST(HighFpsDiagnostics, TickDiffSpansBridgeFewerThanEightEqualWords) {
  std::vector<u32> before(200, 0), after(200, 0);
  // 12 changed, 7 equal, 12 changed: one span of 31; with 8 equal between, two of 12.
  for (int i = 0; i < 12; ++i) after[i] = after[19 + i] = stored(1);
  EXPECT_NE(tick_diff_report(1, region(before), region(after)).find("10000000     31 words:"), std::string::npos);
  std::vector<u32> split(200, 0);
  for (int i = 0; i < 12; ++i) split[i] = split[20 + i] = stored(1);
  // Kept apart, the two spans have 12 words each, under the minimum of 24, so just the heading
  // remains.
  EXPECT_EQ(tick_diff_report(1, region(before), region(split)), "logic frame 1 changed:");
}

TEST(HighFpsDiagnostics, DrawDiffGroupsChangesByPage) {
  std::vector<u32> before(0x2000, 0), after(0x2000, 0);
  for (int i = 0; i < 5; ++i) after[i] = stored(static_cast<f32>(i + 1));
  // Byte offset 0x1008 falls in the second 4 KB page. The first page counts five changes but lists
  // four of them.
  after[0x1000 / 4 + 2] = stored(0.5f);
  EXPECT_EQ(draw_diff_report(500, region(before), region(after)),
            "draw-only frame 500 changed 2 pages:\n  10000000     5 10000000:0>1 10000004:0>2 10000008:0>3 "
            "1000000C:0>4\n  10001000     1 10001008:0>0.5");
}

TEST(HighFpsDiagnostics, CounterReportListsWordsThatCountByOne) {
  std::vector<std::vector<u32>> snaps;
  // The first word runs from 40 to 45, the second stands still and the third grows by 2, so the
  // first alone qualifies. Six snapshots make five steps, and the value shown is the last.
  for (u32 k = 0; k < 6; ++k) snaps.push_back({mem::byte_swap(40 + k), mem::byte_swap(7u), mem::byte_swap(k * 2)});
  EXPECT_EQ(counter_report(snaps), "counters (+1 every frame for 5 frames): 10000000=45");
}

TEST(HighFpsDiagnostics, SwitchPatterns) {
  const FrameAddressRange r = parse_frame_address_range("100-100:0-ffffffff");
  EXPECT_EQ(r.first_frame, 100u);
  EXPECT_EQ(r.last_frame, 100u);
  EXPECT_EQ(r.first_address, 0u);
  EXPECT_EQ(r.end_address, 0xFFFFFFFFu);
  // Frames are read as decimal and callers as hexadecimal, with or without 0x. A single caller
  // leaves caller_b at 0.
  const FieldLogFilter one = parse_field_log("2790120:10-20");
  EXPECT_EQ(one.caller_a, 0x02790120u);
  EXPECT_EQ(one.caller_b, 0u);
  EXPECT_EQ(one.first_frame, 10u);
  EXPECT_EQ(one.last_frame, 20u);
  const FieldLogFilter two = parse_field_log("0x27FBA00,27FB8BC:5-6");
  EXPECT_EQ(two.caller_a, 0x027FBA00u);
  EXPECT_EQ(two.caller_b, 0x027FB8BCu);
  EXPECT_EQ(two.last_frame, 6u);
}
}  // namespace
}  // namespace ks::fps60::test
