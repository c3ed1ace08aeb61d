// Quantising the pose, and the skin and rigid record maps with their prunes.
#include "online/pose_records.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "online/mp.h"
#include "online/test_support.h"

namespace ks {
namespace {
using namespace mp;

TEST(PoseRecords, QuantisingRotationsAndTranslations) {
  const struct {
    int element;
    f32 value;
    s16 packed;
  } cases[] = {
      {0, 2.0f, 32767},       {1, -2.0f, -32767},       {2, 0.5f, 8192},         {5, 1.0f, 16384},
      {3, 10.0625f, 1},       {7, -0.0625f, -1},        {11, 5000.0f, 32767},    {3, -5000.0f, -32767},
      {4, NAN, 0},            {6, 0.00003f, 0},
  };
  for (const auto& c : cases) {
    f32 m[12] = {};
    m[c.element] = c.value;
    if (c.element == 11) m[11] = c.value;
    const PackedMatrix p = pack_matrix(m, 10.0f, 0.0f, 0.0f);
    EXPECT_EQ(p.v[c.element], c.packed) << c.element << " " << c.value;
  }
  f32 m[12] = {0.25f, 0, 0, 12.5f, 0, 0, 0, 0, 0, 0, 0, 0};
  const PackedMatrix p = pack_matrix(m, 10.0f, 0, 0);
  EXPECT_FLOAT_EQ(unpack_element(p, 0), 0.25f);
  EXPECT_FLOAT_EQ(unpack_element(p, 3), 2.5f);
}

class PoseRecordMaps : public ::testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard lock(state_mutex());
    skin_records().clear();
    rigid_records().clear();
    local_player_state_valid() = false;
  }
  void TearDown() override { SetUp(); }
};

TEST_F(PoseRecordMaps, APaletteKeepsSixtyFourMatricesAndMovesAValidState) {
  std::vector<f32> floats(12 * 100, 0.5f);
  record_skin_palette(3, floats.data(), 100, 1, 2, 3);
  {
    std::lock_guard lock(state_mutex());
    EXPECT_EQ(skin_records()[3].matrices.size(), 64u);
    EXPECT_EQ(decode_player_state(local_player_state()).position[0], 0.0f) << "not valid: left alone";
    local_player_state_valid() = true;
  }
  record_skin_palette(3, floats.data(), 1, 7, 8, 9);
  std::lock_guard lock(state_mutex());
  EXPECT_EQ(decode_player_state(local_player_state()).position[1], 8.0f);
  EXPECT_EQ(skin_records()[3].matrices.size(), 1u);
}

TEST_F(PoseRecordMaps, DrawKeysKeepTheirNewestFrameAndThePruneDropsOldOnes) {
  const f32 m[12] = {};
  record_skin_palette(1, m, 1, 0, 0, 0);
  note_palette_draw(1, 100, 10);
  note_palette_draw(1, 100, 7);
  note_palette_draw(9, 5, 10);  // no record: nothing
  {
    std::lock_guard lock(state_mutex());
    EXPECT_EQ(skin_records()[1].draw_keys[100], 10u);
    EXPECT_EQ(skin_records().count(9), 0u);
  }
  note_palette_draw(1, 999, 6);
  for (u32 k = 0; k < 22; ++k) note_palette_draw(1, 200 + k, 7 + k % 4);
  {
    std::lock_guard lock(state_mutex());
    EXPECT_EQ(skin_records()[1].draw_keys.size(), 24u) << "at the bound: no prune yet";
  }
  note_palette_draw(1, 300, 10);  // the 25th key: frame 6 goes, 7 to 10 stay
  std::lock_guard lock(state_mutex());
  EXPECT_EQ(skin_records()[1].draw_keys.count(999), 0u);
  EXPECT_EQ(skin_records()[1].draw_keys.size(), 24u);
}

TEST_F(PoseRecordMaps, RigidRecordsOlderThan120FramesGoOncePast128) {
  const f32 m[12] = {};
  const u32 start = game_frame.load();
  record_rigid_part(1, m, 1, 0, 0, 0);
  game_frame += 1;
  record_rigid_part(2, m, 1, 0, 0, 0);
  game_frame += 120;
  for (u32 k = 3; k <= 129; ++k) record_rigid_part(k, m, 1, 0, 0, 0);
  std::lock_guard lock(state_mutex());
  EXPECT_EQ(rigid_records().count(1), 0u) << "121 frames old";
  EXPECT_EQ(rigid_records().count(2), 1u) << "120 frames old";
  game_frame = start;
}
// The capture runs on the drawing threads: while another thread holds the state mutex (a
// dispatcher in a message), each call returns without it and hands its note over, and the
// next holder applies the notes in their order.
TEST_F(PoseRecordMaps, NotesMadeWhileTheStateMutexIsHeldReturnAndArriveWithTheNextHolder) {
  const f32 m[12] = {};
  record_skin_palette(1, m, 1, 0, 0, 0);
  {
    std::lock_guard lock(state_mutex());
    local_player_state_valid() = true;
  }
  std::vector<f32> floats(12 * 3, 0.25f);
  std::unique_lock held(state_mutex());
  std::atomic<bool> done{false};
  std::thread capture([&] {
    record_skin_palette(2, floats.data(), 3, 4, 5, 6);
    note_palette_draw(2, 70, 11);  // the palette handed over just before
    note_palette_draw(1, 71, 12);
    note_palette_draw(1, 71, 9);   // an older frame keeps the newer
    record_rigid_part(8, m, 1, 0, 0, 0);
    done = true;
  });
  // Only a call that waited for the mutex would still be out when it is given back.
  const bool returned = mp_test::eventually([&] { return done.load(); });
  EXPECT_EQ(skin_records().count(2), 0u) << "handed over, not written";
  EXPECT_EQ(rigid_records().count(8), 0u);
  held.unlock();
  capture.join();
  ASSERT_TRUE(returned);
  const auto check = [] {
    EXPECT_EQ(skin_records()[2].matrices.size(), 3u);
    EXPECT_EQ(skin_records()[2].draw_keys[70], 11u);
    EXPECT_EQ(skin_records()[1].draw_keys[71], 12u);
    EXPECT_EQ(rigid_records().count(8), 1u);
    EXPECT_EQ(decode_player_state(local_player_state()).position[2], 6.0f);
  };
  // The network thread's next state message takes them, and carries them.
  {
    std::lock_guard lock(state_mutex());
    const std::vector<u8> message = build_state_message(0, 1);
    check();
    EXPECT_GT(message.size(), 7u + 5 + kPlayerStateSize);
  }
  // As does the capture's next call that finds the mutex free.
  held.lock();
  std::thread again([&] { record_rigid_part(9, m, 1, 0, 0, 0); });
  again.join();
  held.unlock();
  record_rigid_part(10, m, 1, 0, 0, 0);
  std::lock_guard lock(state_mutex());
  EXPECT_EQ(rigid_records().count(9), 1u);
  EXPECT_EQ(rigid_records().count(10), 1u);
}
}  // namespace
}  // namespace ks
