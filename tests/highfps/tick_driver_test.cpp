// The frame clock, the task-loop hook and the logic-tick gates.
#include <string>

#include "fps60_fixture.h"

namespace ks::fps60::test {
namespace {
struct Pattern {
  std::string logic;  // L or d per frame
  std::vector<f32> steps;
};
Pattern run_clock(s32 rate, int frames, FrameClock& c) {
  Pattern p;
  for (int i = 0; i < frames; ++i) {
    // The two false flags are fast-forward and pause. The final true selects fixed stepping, where
    // the pattern follows from the rate alone and the times, 1 ns apart, have no effect.
    const ClockStep s = advance_clock(c, rate, false, false, 1000 + i, true);
    p.logic += s.logic ? 'L' : 'd';
    p.steps.push_back(s.step);
  }
  return p;
}

TEST(HighFpsFrameClock, FixedSteppingSplitsTicksByRate) {
  FrameClock c;
  setup_clock(c, 60);
  Pattern p = run_clock(60, 60, c);
  EXPECT_EQ(p.logic.substr(0, 6), "LdLdLd");
  EXPECT_FLOAT_EQ(p.steps[0], 0.5f);
  EXPECT_FLOAT_EQ(p.steps[1], 1.0f);
  EXPECT_EQ(c.ticks, 30u);

  FrameClock c45;
  setup_clock(c45, 45);
  p = run_clock(45, 6, c45);
  // Frame n reaches n * 30 / 45 ticks: 0.667, 1.333, 2.0. A frame runs logic when it enters a new
  // tick, and its step is how far into that tick it lies. The exact end counts as 1.0 of the old
  // tick, not 0 of the next, so the third frame is only drawn.
  EXPECT_EQ(p.logic, "LLdLLd");
  EXPECT_NEAR(p.steps[0], 0.667f, 1e-3);
  EXPECT_NEAR(p.steps[1], 0.333f, 1e-3);
  EXPECT_FLOAT_EQ(p.steps[2], 1.0f);

  FrameClock c31;
  setup_clock(c31, 31);
  p = run_clock(31, 31, c31);
  // Frame 30 reaches 30 * 30 / 31 = 29.03 and so enters the 30th tick; frame 31 reaches exactly 30
  // and is the one frame without logic.
  EXPECT_EQ(std::count(p.logic.begin(), p.logic.end(), 'L'), 30);
}

TEST(HighFpsFrameClock, ALateFrameRunsAtMostOneTick) {
  FrameClock c;
  setup_clock(c, 60);
  // Times are in nanoseconds, and 16666667 is one frame at 60 per second.
  u64 now = 1000000000;
  advance_clock(c, 60, false, false, now, false);
  for (int i = 0; i < 10; ++i) advance_clock(c, 60, false, false, now += 16666667, false);
  const u64 ticks = c.ticks;
  advance_clock(c, 60, false, false, now += 16666667 + 10000000, false);
  EXPECT_LE(c.ticks, ticks + 1);
  // Even a whole second late: one tick.
  advance_clock(c, 60, false, false, now += 1000000000, false);
  // The bound is counted from before the first late frame, so the two late frames may add one tick
  // each. Catching up on the whole second would add 30.
  EXPECT_LE(c.ticks, ticks + 2);
}

TEST(HighFpsFrameClock, ARateChangeKeepsTheTicks) {
  FrameClock c;
  setup_clock(c, 60);
  run_clock(60, 20, c);
  EXPECT_EQ(c.ticks, 10u);
  EXPECT_TRUE(setup_clock(c, 120));
  // The position counts frames at the current rate, so it has to be rescaled: at 120 a tick lasts
  // four frames, and 10 ticks give 40. An unscaled 20 would mean only 5 ticks.
  EXPECT_EQ(c.position, 40u);
  Pattern p = run_clock(120, 8, c);
  EXPECT_EQ(p.logic, "LdddLddd");
  EXPECT_FLOAT_EQ(p.steps[0], 0.25f);
  EXPECT_FLOAT_EQ(p.steps[1], 0.5f);
  EXPECT_EQ(c.ticks, 12u);
}

TEST(HighFpsFrameClock, PauseAndFastForward) {
  FrameClock c;
  setup_clock(c, 60);
  // A paused frame runs no logic and takes step 1.0, which draws the latest tick unblended.
  // last_time stays 0 although the call passed 5, so the pause leaves no time mark to measure
  // from.
  ClockStep s = advance_clock(c, 60, false, true, 5, false);
  EXPECT_FALSE(s.logic);
  EXPECT_EQ(s.step, 1.0f);
  EXPECT_EQ(c.last_time, 0u);
  for (int i = 0; i < 3; ++i) {
    // Fast-forward runs a tick on each call, even with the calls only 1 ns apart.
    s = advance_clock(c, 60, true, false, 10 + i, false);
    EXPECT_TRUE(s.logic);
    EXPECT_EQ(s.step, 1.0f);
  }
  EXPECT_EQ(c.ticks, 3u);
}

struct Counts {
  static inline int task = 0, gate = 0, services = 0;
  static inline std::vector<bool> gate_logic;
};

class HighFpsTaskLoop : public Fps60Test {
 protected:
  void SetUp() override {
    Fps60Test::SetUp();
    Counts::task = Counts::gate = Counts::services = 0;
    reset_frame_rate_for_tests(true);
    settings_frame_rate.store(60);
    // The task calls the gated hook from inside, as the game's loop does, so one hook_task_calc
    // call exercises both the frame clock and the gate.
    slots.task_calc = [](GuestContext* c, u8* m) {
      ++Counts::task;
      hook_tick_vibration(c, m);
    };
    slots.tick_vibration = [](GuestContext* c, u8*) {
      ++Counts::gate;
      // The value marks the context, so a test can tell from register 3 whether the gate let the
      // call through.
      c->gpr[3] = 0x77;
    };
    services().mods_on_tick = [] { ++Counts::services; };
  }
  void TearDown() override {
    reset_frame_rate_for_tests(false);
    Fps60Test::TearDown();
  }
};

TEST_F(HighFpsTaskLoop, AtSixtyTheGateRunsOnEveryOtherFrame) {
  loop_mode.store(1);
  for (int i = 0; i < 60; ++i) hook_task_calc(&ctx, mem::guest_base);
  EXPECT_EQ(Counts::task, 60);
  // Fixed stepping is off here; real time decides, but never more than one tick a frame.
  EXPECT_LE(Counts::gate, 60);
  // The gate, the per-tick service and tick_count must advance together; a gate that opened on a
  // frame without a tick would run game logic too fast.
  EXPECT_EQ(Counts::gate, Counts::services);
  EXPECT_EQ(static_cast<u32>(Counts::gate), tick_count.load());
  EXPECT_EQ(frame_count.load(), 60u);
}

TEST_F(HighFpsTaskLoop, TheThirtyLoopRunsTheGateEveryFrameEvenPaused) {
  loop_mode.store(0);
  // Static, so that the lambda can read it without a capture and the test can close the menu
  // later.
  static bool menu = true;
  services().menu_is_open = [] { return menu; };
  for (int i = 0; i < 10; ++i) hook_task_calc(&ctx, mem::guest_base);
  EXPECT_EQ(Counts::gate, 10);
  EXPECT_EQ(Counts::services, 0);  // paused: no per-tick service
  // The gate ran ten times although logic_frame is false, so with loop mode 0 it does not depend
  // on that flag. Frames are not counted in this mode either.
  EXPECT_FALSE(logic_frame.load());
  menu = false;
  hook_task_calc(&ctx, mem::guest_base);
  EXPECT_EQ(Counts::services, 1);
  EXPECT_EQ(frame_count.load(), 0u);
}

TEST_F(HighFpsTaskLoop, ASkippedGateLeavesTheContextUnchanged) {
  loop_mode.store(1);
  logic_frame.store(false);
  ctx.gpr[3] = 0x1234;
  // The whole context is compared, because a skipped call must not disturb a register that the
  // caller still uses.
  GuestContext before = ctx;
  hook_tick_grass(&ctx, mem::guest_base);  // its slot is null: it must not be called
  EXPECT_EQ(std::memcmp(&before, &ctx, sizeof ctx), 0);
  logic_frame.store(true);
  hook_tick_vibration(&ctx, mem::guest_base);
  EXPECT_EQ(ctx.gpr[3], 0x77u);
}

TEST(HighFpsHookTable, NamesAndOrder) {
  const char* expected[] = {"hook_task_calc", "hook_ubo_write", "hook_task_node", "hook_skin_palette",
                            "hook_wait_vsync", "hook_particle_position", "hook_shape_matrix",
                            "hook_particle_manager_calc", "hook_frame_ctrl_update", "hook_draw_handler",
                            "hook_tick_vibration", "hook_tick_magma", "hook_tick_grass", "hook_tick_tree",
                            "hook_tick_wood", "hook_tick_flower", "hook_tick_poison", "hook_tick_collision"};
  for (int i = 0; i < 18; ++i) {
    EXPECT_STREQ(kHookTable[i].name, expected[i]);
    EXPECT_NE(kHookTable[i].function, nullptr);
  }
  // An entry of null pointers ends the table. A new hook changes the expected names, the count of
  // 18 and the index of this end entry.
  EXPECT_EQ(kHookTable[18].name, nullptr);
  EXPECT_EQ(kHookTable[18].function, nullptr);
}
}  // namespace
}  // namespace ks::fps60::test
