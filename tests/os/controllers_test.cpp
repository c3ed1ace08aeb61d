/*
 * Drives the controller calls against a fake host: a global snapshot supplies buttons and sticks,
 * a vector records rumble requests and a hand-stepped clock decides when a new sample is due.
 * Tests change these globals, make a guest call, then read the results back from fixed guest
 * addresses. SetUp installs the fakes and TearDown removes them, so the two must stay in step.
 */
#include "os/controllers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/os/guest_time.h"
#include "hle_call.h"
#include "os/host_input.h"

namespace {
using namespace ks;
using test::be32;

input::InputSnapshot g_snapshot;
std::vector<bool> g_rumble;
u64 g_now_ns = 1'000'000'000;

input::InputSnapshot fake_snapshot() { return g_snapshot; }
void fake_rumble(bool on) { g_rumble.push_back(on); }
u64 fake_clock() { return g_now_ns; }

class Controllers : public ::testing::Test {
 protected:
  static constexpr u32 kStatus = 0x30000000;
  static constexpr u32 kError = 0x30001000;
  static constexpr u32 kType = 0x30001004;

  // The clock moves forward from test to test instead of being reset, so a sample time remembered
  // from an earlier test is never in the future. A default snapshot counts as connected; tests
  // clear that field to unplug the controller.
  void SetUp() override {
    mem::reserve_guest_memory();
    g_snapshot = {};
    g_rumble.clear();
    g_now_ns += 1'000'000'000;  // every test starts well after the last sample
    hle::set_host_input({&fake_snapshot, &fake_rumble, nullptr});
    os::set_clock_for_testing(&fake_clock, nullptr);
  }
  void TearDown() override {
    os::set_clock_for_testing(nullptr, nullptr);
    hle::set_host_input({});
  }
  u32 pad(const char* name, std::initializer_list<u32> args) { return test::call_in(ctx, "padscore", name, args); }
  u32 read_kpad(u32 channel = 0, u32 count = 1) {
    // Differs from 0, -1 and -2, so a matching error() shows that this call wrote the word.
    test::put_be32(kError, 0x12345678);
    return pad("KPADReadEx", {channel, kStatus, count, kError});
  }
  s32 error() const { return static_cast<s32>(be32(kError)); }
  u32 hold() const { return be32(kStatus + 96); }
  u32 trigger() const { return be32(kStatus + 100); }
  u32 release() const { return be32(kStatus + 104); }
  GuestContext ctx{};
};

TEST_F(Controllers, AKpadSampleDescribesTheProController) {
  g_snapshot.buttons = 0x10 | 0x400;
  g_snapshot.left_x = 0.5f;
  g_snapshot.left_y = -1.0f;
  g_snapshot.right_x = 0.25f;
  g_snapshot.right_y = 1.0f;
  // The fill has to run past the record: zeros inside it show that unused bytes are cleared, and
  // the byte right after it must keep 0xEE.
  std::memset(mem::host_ptr(kStatus), 0xEE, 260);
  ASSERT_EQ(read_kpad(), 1u);
  EXPECT_EQ(error(), 0);
  const u8* p = mem::host_ptr(kStatus);
  EXPECT_EQ(p[92], 31);
  EXPECT_EQ(p[93], 0);
  EXPECT_EQ(p[95], 22);
  EXPECT_EQ(hold(), 0x410u);
  EXPECT_EQ(mem::load_be<f32>(p + 108), 0.5f);
  EXPECT_EQ(mem::load_be<f32>(p + 112), -1.0f);
  EXPECT_EQ(mem::load_be<f32>(p + 116), 0.25f);
  EXPECT_EQ(mem::load_be<f32>(p + 120), 1.0f);
  EXPECT_EQ(be32(kStatus + 124), 0u);
  EXPECT_EQ(be32(kStatus + 128), 1u);
  for (u32 i = 132; i < hle::kKpadStatusSize; ++i) ASSERT_EQ(p[i], 0) << i;
  for (u32 i = 0; i < 92; ++i) ASSERT_EQ(p[i], 0) << i;
  EXPECT_EQ(p[hle::kKpadStatusSize], 0xEE) << "one record only";
}

TEST_F(Controllers, AtMostOneSamplePerMillisecond) {
  ASSERT_EQ(read_kpad(), 1u);
  std::memset(mem::host_ptr(kStatus), 0x5A, hle::kKpadStatusSize);
  // One nanosecond short is refused; the next step makes exactly 1,000,000 ns and is accepted. The
  // refused read must not restart the interval, or the last read would come only 1 ns into it.
  g_now_ns += 999'999;
  EXPECT_EQ(read_kpad(), 0u);
  EXPECT_EQ(error(), -1);
  EXPECT_EQ(mem::host_ptr(kStatus)[0], 0x5A) << "record untouched";
  g_now_ns += 1;
  EXPECT_EQ(read_kpad(), 1u);
}

TEST_F(Controllers, TriggerAndReleaseFollowTheSamplesTheGameSaw) {
  const u32 kA = 0x10;
  ASSERT_EQ(read_kpad(), 1u) << "nothing held";
  g_now_ns += 2'000'000;
  g_snapshot.buttons = kA;
  ASSERT_EQ(read_kpad(), 1u);
  EXPECT_EQ(hold(), kA);
  EXPECT_EQ(trigger(), kA);
  g_now_ns += 2'000'000;
  ASSERT_EQ(read_kpad(), 1u);
  EXPECT_EQ(hold(), kA);
  EXPECT_EQ(trigger(), 0u);
  // Changes are measured against the last delivered sample, not the last attempt. The refused read
  // leaves 0x10 as the previous state, so the next sample has hold 0 and release 0x10.
  g_snapshot.buttons = 0;
  EXPECT_EQ(read_kpad(), 0u) << "too soon: the release is not lost";
  g_now_ns += 2'000'000;
  ASSERT_EQ(read_kpad(), 1u);
  EXPECT_EQ(hold(), 0u);
  EXPECT_EQ(release(), kA);
}

TEST_F(Controllers, NoSampleForCountZeroOtherChannelsOrNoController) {
  // The -1 comes from the zero count, as the clock is already well past the last sample; -2 means
  // no controller on that channel.
  EXPECT_EQ(read_kpad(0, 0), 0u);
  EXPECT_EQ(error(), -1);
  EXPECT_EQ(read_kpad(1), 0u);
  EXPECT_EQ(error(), -2);
  g_snapshot.connected = 0;
  EXPECT_EQ(read_kpad(), 0u);
  EXPECT_EQ(error(), -2);
  EXPECT_EQ(pad("KPADReadEx", {0, kStatus, 1, 0}), 0u) << "no error word";
}

TEST_F(Controllers, ProbeReportsAProControllerOnChannelZeroOnly) {
  EXPECT_EQ(pad("WPADProbe", {0, kType}), 0u);
  EXPECT_EQ(be32(kType), 31u);
  EXPECT_EQ(static_cast<s32>(pad("WPADProbe", {1, kType})), -1);
  EXPECT_EQ(be32(kType), 253u);
  g_snapshot.connected = 0;
  EXPECT_EQ(static_cast<s32>(pad("WPADProbe", {0, kType})), -1);
  EXPECT_EQ(be32(kType), 253u);
  EXPECT_EQ(static_cast<s32>(pad("WPADProbe", {0, 0})), -1) << "no type word";
}

TEST_F(Controllers, NoHostInputMeansNoController) {
  // Drops the fakes SetUp installed; the results must match those of a disconnected controller.
  hle::set_host_input({});
  EXPECT_EQ(static_cast<s32>(pad("WPADProbe", {0, kType})), -1);
  EXPECT_EQ(read_kpad(), 0u);
  EXPECT_EQ(error(), -2);
}

// Of the commands sent, 1 turns rumble on while 0 and 2 turn it off. The call for channel 2 is
// ignored, so four calls leave three entries.
TEST_F(Controllers, MotorCommandsOnChannelZeroSwitchRumble) {
  pad("WPADControlMotor", {0, 1});
  pad("WPADControlMotor", {0, 0});
  pad("WPADControlMotor", {0, 2});
  pad("WPADControlMotor", {2, 1});
  EXPECT_EQ(g_rumble, (std::vector<bool>{true, false, false}));
}

TEST_F(Controllers, GamePadIsAbsentAndTheRestAnswerConstants) {
  std::memset(mem::host_ptr(kStatus), 0x5A, 16);
  test::put_be32(kError, 0);
  EXPECT_EQ(test::call_in(ctx, "vpad", "VPADRead", {0, kStatus, 1, kError}), 0u);
  EXPECT_EQ(error(), -2);
  EXPECT_EQ(mem::host_ptr(kStatus)[0], 0x5A);
  EXPECT_EQ(test::call_in(ctx, "vpad", "VPADRead", {0, kStatus, 1, 0}), 0u);
  EXPECT_EQ(test::call_in(ctx, "vpad", "VPADControlMotor", {0x77}), 0x77u);
  EXPECT_EQ(test::call_in(ctx, "vpad", "VPADStopMotor", {0x77}), 0x77u);
  EXPECT_EQ(test::call_in(ctx, "vpadbase", "VPADBASEGetHeadphoneStatus", {0x77}), 0u);
  EXPECT_EQ(pad("WPADGetBatteryLevel", {0}), 4u);
  EXPECT_EQ(pad("KPADGetMplsWorkSize", {}), 24544u);
  EXPECT_EQ(pad("KPADInitEx", {0x77}), 0x77u);
  EXPECT_EQ(pad("KPADSetMplsWorkarea", {0x77}), 0x77u);
  // The VPAD motor calls above must not reach the host's rumble callback.
  EXPECT_TRUE(g_rumble.empty());
}
}  // namespace
