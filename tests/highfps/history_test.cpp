// The history stores: tick advance, growth, per-frame sources and pruning.
#include "fps60_fixture.h"

namespace ks::fps60::test {
namespace {
TEST(HighFpsHistory, PreviousValuesOnlyAfterConsecutiveTicksOfOneSize) {
  struct Case {
    u32 tick_a, n_a, tick_b, n_b;
    size_t previous;
  } cases[] = {{5, 16, 6, 16, 16}, {5, 16, 7, 16, 0}, {5, 16, 6, 12, 0}, {5, 16, 5, 16, 0}};
  for (const Case& c : cases) {
    FieldHistory r;
    advance_field_tick(r, c.tick_a, c.n_a, true);
    r.current_values.assign(c.n_a, 0xA);
    advance_field_tick(r, c.tick_b, c.n_b, true);
    EXPECT_EQ(r.previous_values.size(), c.previous) << c.tick_a << "->" << c.tick_b;
    if (c.previous) EXPECT_EQ(r.previous_values[0], 0xAu);
  }
}

TEST(HighFpsHistory, WritesWithinOneTickKeepThePreviousValues) {
  FieldHistory r;
  advance_field_tick(r, 5, 4, true);
  r.current_values = {1, 2, 3, 4};
  advance_field_tick(r, 6, 4, true);
  r.current_values = {5, 6, 7, 8};
  advance_field_tick(r, 6, 4, true);
  r.current_values = {9, 9, 9, 9};
  EXPECT_EQ(r.previous_values, (std::vector<u32>{1, 2, 3, 4}));
}

TEST(HighFpsHistory, SixteenEntriesFitSixtyFourSlotsTheSeventeenthGrows) {
  HistoryTable<FieldHistory> t;
  for (u64 k = 1; k <= 16; ++k) t.find(k * 64).tick = static_cast<u32>(k);
  EXPECT_EQ(t.slot_count, 64u);
  EXPECT_EQ(t.count, 16u);
  // A lookup of an existing key grows the table first.
  EXPECT_EQ(t.find(3 * 64).tick, 3u);
  EXPECT_EQ(t.slot_count, 128u);
  for (u64 k = 1; k <= 16; ++k) EXPECT_EQ(t.find(k * 64).tick, k);
  EXPECT_EQ(t.count, 16u);
}

// A lookup from a remembered place gives the same record as a plain one: a place that is
// stale (after a rebuild), out of range or another key's is corrected, and the growth check
// still comes first.
TEST(HighFpsHistory, ALookupFromARememberedPlaceFindsTheKeysOwnRecord) {
  HistoryTable<FieldHistory> t;
  for (u64 k = 1; k <= 16; ++k) t.find(k * 64).tick = static_cast<u32>(k);
  u32 place = 5;  // key 6's record
  EXPECT_EQ(t.find_from(3 * 64, place).tick, 3u);  // the 17th lookup: grows first
  EXPECT_EQ(t.slot_count, 128u);
  EXPECT_EQ(place, 2u);
  t.rebuild(t.slot_count, [](const FieldHistory& r) { return r.tick % 2 == 1; });
  for (u64 k = 1; k <= 16; k += 2) {
    for (u32 start : {place, 0u, 1000u}) {
      u32 p = start;
      FieldHistory& r = t.find_from(k * 64, p);
      EXPECT_EQ(r.tick, k) << start;
      EXPECT_EQ(&r, &t.find(k * 64));
      EXPECT_EQ(p, static_cast<u32>(&r - t.records.data()));
    }
  }
  u32 p = 0;
  EXPECT_EQ(t.find_from(2 * 64, p).tick, 0u);  // dropped by the rebuild: starts over
  EXPECT_EQ(t.count, 9u);
}

TEST(HighFpsHistory, FnvOfWholeWords) {
  EXPECT_EQ(fnv1a(nullptr, 0), 2166136261u);
  const u32 zero = 0;
  EXPECT_EQ(fnv1a(&zero, 1), 84696351u);
}

TEST(HighFpsHistory, ASourceChangedWithinATickIsPerFrameFor240Frames) {
  clear_histories();
  Words out;
  bool per_frame = false;
  const u64 key = (3ull << 32) | 1;
  u32 a = 1, b = 2;
  track_source(0x10001000, key, &a, 1, 100, 50, true, per_frame, out);
  EXPECT_FALSE(per_frame);
  track_source(0x10001000, key, &b, 1, 101, 50, true, per_frame, out);
  EXPECT_TRUE(per_frame);
  track_source(0x10001000, key, &b, 1, 340, 170, true, per_frame, out);
  EXPECT_TRUE(per_frame);
  track_source(0x10001000, key, &b, 1, 341, 171, true, per_frame, out);
  EXPECT_FALSE(per_frame);
}

TEST(HighFpsHistory, AMultiWriteSourceIsNeverPerFrameNorAFallback) {
  clear_histories();
  Words out;
  bool per_frame = false;
  const u64 key = 1;
  u32 a = 1, b = 2;
  track_source(0x10002000, key, &a, 1, 10, 5, true, per_frame, out);
  track_source(0x10002000, key, &b, 1, 10, 5, true, per_frame, out);  // twice in frame 10
  track_source(0x10002000, key, &a, 1, 11, 5, true, per_frame, out);
  EXPECT_FALSE(per_frame);
  EXPECT_FALSE(track_source(0x10002000, key, &b, 1, 12, 6, true, per_frame, out));
  // Another field key resets the record.
  EXPECT_FALSE(track_source(0x10002000, key + 1, &a, 1, 13, 6, true, per_frame, out));
  EXPECT_TRUE(track_source(0x10002000, key + 1, &b, 1, 14, 7, true, per_frame, out));
  EXPECT_EQ(out, (std::vector<u32>{1}));
}

TEST(HighFpsHistory, PruningDropsOldRecordsOfOneShard) {
  clear_histories();
  const u32 near = 0x10000000 | (5 << 6), old = 0x10010000 | (5 << 6);
  {
    auto& shard = field_history[field_shard(near)];
    std::lock_guard lock(shard.mutex);
    find_field_history(shard.table, near).tick = 67;
    find_field_history(shard.table, old).tick = 60;
  }
  prune_histories(69, 1000);  // 69 mod 64 = 5
  EXPECT_EQ(history_sizes().fields, 1u);
  auto& shard = field_history[5];
  std::lock_guard lock(shard.mutex);
  EXPECT_EQ(find_field_history(shard.table, near).tick, 67u);
}
}  // namespace
}  // namespace ks::fps60::test
