/*
 * Feeds draws through the capture filter with fake registers and a hand-set frame counter, then
 * reads back the list that would be shown. Records are gathered for the current frame and become
 * visible when a draw arrives under a different frame number, so a test must advance the counter
 * and draw once more before it looks. Registers, counter, hidden keys and switches are globals,
 * which SetUp prepares for each test.
 */
#include <gtest/gtest.h>

#include "devtools/gpu/draw_capture.h"
#include "latte/frame_counter.h"
#include "latte/gpu_registers.h"

namespace {
using namespace ks::explorer;

class ExplorerCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_capture_for_test();
    g_latte_registers.registers.fill(0);
    g_finished_frames = 1;
    capture_active = true;
  }
  static u32 draw(u32 vb_size, u32 count) {
    // The register holds the size minus one: 0x100 is stored as 0xFF, and the filter adds the one
    // back before building the mesh key.
    g_latte_registers.registers[0xE8C1] = vb_size - 1;
    return filter_draw(g_latte_registers, count, 1, -1);
  }
  static std::vector<DrawRecord> shown(u32& frame) {
    std::vector<DrawRecord> v;
    snapshot_draws(v, frame);
    return v;
  }
};

TEST_F(ExplorerCapture, InactiveCaptureRecordsAndHidesNothing) {
  capture_active = false;
  hide_draw(mesh_key(0x100, 3), true);
  EXPECT_FALSE(draw(0x100, 3));
  capture_active = true;
  // The draw at frame 2 rotates the lists; had the inactive draw been recorded, it would show up
  // now.
  g_finished_frames = 2;
  draw(0x10, 1);
  u32 frame = 0;
  EXPECT_TRUE(shown(frame).empty());
}

TEST_F(ExplorerCapture, RotationFreezeAndHiddenKeys) {
  EXPECT_EQ(mesh_key(0x100, 3), (0x100u << 12) ^ 3u);
  hide_draw(mesh_key(0x100, 3), true);
  g_latte_registers.registers[0xA08E] = 0;  // no colour written
  g_latte_registers.registers[0xA010] = 0x20;
  EXPECT_TRUE(draw(0x100, 3));
  EXPECT_FALSE(draw(0x200, 3));
  u32 frame = 0;
  EXPECT_TRUE(shown(frame).empty());
  EXPECT_EQ(frame, 0xFFFFFFFFu) << "the first rotation shows the empty start list";
  g_finished_frames = 2;
  draw(0x300, 1);
  auto s = shown(frame);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(frame, 1u);
  EXPECT_EQ(s[0].hidden, 1);
  EXPECT_EQ(s[0].depth_only, 1);
  // Register value 0x20 is reported shifted left by 8 bits, giving 0x2000.
  EXPECT_EQ(s[0].target, 0x2000u);
  EXPECT_EQ(s[1].index, 1u);
  EXPECT_EQ(s[1].hidden, 0);
  // Frozen: new frames are collected and dropped, the shown frame stays.
  freeze_draws = true;
  g_finished_frames = 3;
  draw(0x400, 1);
  g_finished_frames = 4;
  draw(0x400, 1);
  EXPECT_EQ(shown(frame).size(), 2u);
  EXPECT_EQ(frame, 1u);
  freeze_draws = false;
  // Unfreezing brings back no dropped frame: this rotation shows frame 4, the one just finished,
  // with its single draw.
  g_finished_frames = 5;
  draw(0x400, 1);
  s = shown(frame);
  EXPECT_EQ(frame, 4u);
  ASSERT_EQ(s.size(), 1u);
  // Clearing the key draws the mesh again.
  hide_draw(mesh_key(0x100, 3), false);
  EXPECT_FALSE(draw(0x100, 3));
}

TEST_F(ExplorerCapture, AFrameKeeps20000RecordsAndStillHidesTheRest) {
  hide_draw(mesh_key(0x80, 7), true);
  for (u32 i = 0; i < 25000; ++i) draw(0x40, i);
  // This draw comes after the record limit, so hiding must not depend on a record being stored.
  EXPECT_TRUE(draw(0x80, 7));
  g_finished_frames = 2;
  draw(0x40, 0);
  u32 frame = 0;
  const auto s = shown(frame);
  EXPECT_EQ(s.size(), 20000u);
  EXPECT_EQ(s.back().index, 19999u);
}

TEST(ExplorerCaptureNames, DrawKinds) {
  EXPECT_STREQ(draw_kind_name(1), "Pell");
  EXPECT_STREQ(draw_kind_name(2), "item");
  EXPECT_STREQ(draw_kind_name(0), "");
  EXPECT_STREQ(draw_kind_name(7), "");
}
}  // namespace
