// Frame rate, loop switches, swap intervals and pacing.
#include <mutex>
#include <optional>

#include "fps60_fixture.h"
#include "gx2/fps60_filter.h"
#include "host/window_request.h"
#include "settings/settings.h"

namespace ks::fps60::test {
namespace {
using Env = std::optional<std::string>;

// An FPS text wins over the second switch, which wins over the setting, and a setting of 0 takes
// the display's rate. Results are held between 30 and 1000: "29" gives 30 and "5000" gives 1000.
// Text that is no number, such as "fast", gives 30 and does not fall back to the setting of 144.
TEST(HighFpsFrameRate, ConfiguredRateFollowsTheSwitchesThenTheSetting) {
  struct Case {
    Env fps, sixty;
    s32 setting, display, rate;
  } cases[] = {
      {"29", {}, 144, 60, 30},     {"30", {}, 144, 60, 30},   {"31", {}, 144, 60, 31},
      {"5000", {}, 144, 60, 1000}, {"fast", {}, 144, 60, 30}, {"999", {}, 0, 60, 999},
      {{}, "0", 144, 60, 30},      {{}, "", 144, 60, 60},     {{}, "1", 144, 60, 60},
      {"45", "0", 144, 60, 45},    {{}, {}, 0, 60, 60},       {{}, {}, 0, 144, 144},
      {{}, {}, 30, 60, 30},        {{}, {}, 2000, 60, 1000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(frame_rate_from(c.fps, c.sixty, c.setting, c.display), c.rate)
        << (c.fps ? *c.fps : "-") << " " << (c.sixty ? *c.sixty : "-") << " " << c.setting;
}

// Static members let the captureless lambdas in SetUp write here. SetUp clears calls but leaves
// direct as the previous test left it, so read direct after a step that sets it.
struct Recorder {
  static inline std::vector<std::string> calls;
  static inline u32 direct = 0;
};

class HighFpsLoop : public Fps60Test {
 protected:
  void SetUp() override {
    Fps60Test::SetUp();
    Recorder::calls.clear();
    services().vsync_reset_rate = [] { Recorder::calls.push_back("reset"); };
    services().vsync_set_interpolated_mode = [](bool on) { Recorder::calls.push_back(on ? "fast" : "slow"); };
    services().set_swap_interval_direct = [](u32 v) { Recorder::direct = v; };
    services().display_refresh_rate = [] { return 60; };
    // The argument tells whether the environment fixes the rate; with false, follow_settings obeys
    // video.fps.
    reset_frame_rate_for_tests(false);
  }
  // The setting and the frame-rate state outlive the fixture object, so both are set back before
  // the base class tears down.
  void TearDown() override {
    set_fps(-1);
    reset_frame_rate_for_tests(false);
    Fps60Test::TearDown();
  }
  static void set_fps(s32 v) {
    // The live settings are shared, so the write is made under their mutex, which is released
    // again before a test calls follow_settings.
    std::lock_guard lock(settings::mutex());
    settings::live().video.fps = v;
  }
};

TEST_F(HighFpsLoop, SettingChangesSwitchTheLoopAndTheRate) {
  set_fps(60);
  follow_settings();
  EXPECT_TRUE(interpolating());
  EXPECT_EQ(frame_rate(), 60);
  set_fps(30);
  follow_settings();
  EXPECT_FALSE(interpolating());
  set_fps(144);
  follow_settings();
  EXPECT_TRUE(interpolating());
  EXPECT_EQ(frame_rate(), 144);
  set_fps(0);  // the display's refresh rate
  follow_settings();
  EXPECT_EQ(frame_rate(), 60);
}

TEST_F(HighFpsLoop, AnEnvironmentOverrideIgnoresTheSetting) {
  reset_frame_rate_for_tests(true);
  // The mode is set by hand. Without the override, the 30 below would switch interpolation off, as
  // in the test above.
  loop_mode.store(1);
  set_fps(30);
  follow_settings();
  EXPECT_TRUE(interpolating());
}

TEST_F(HighFpsLoop, SwapIntervalTwoBecomesOneOnlyInTheInterpolatedLoop) {
  loop_mode.store(1);
  EXPECT_EQ(swap_interval_for(2), 1u);
  EXPECT_EQ(swap_interval_for(1), 1u);
  EXPECT_EQ(swap_interval_for(3), 3u);
  // Called for its side effect: the last request was 3, and set_loop_mode re-applies the last
  // request, so 2 has to be asked for again.
  swap_interval_for(2);
  loop_mode.store(0);
  set_loop_mode(false);
  // The switch re-applies the game's own interval.
  EXPECT_EQ(Recorder::direct, 2u);
  EXPECT_EQ(swap_interval_for(3), 3u);
  loop_mode.store(1);
  swap_interval_for(2);
  // The remembered 2 goes out as 1 this time, because the interpolated loop maps it.
  set_loop_mode(true);
  EXPECT_EQ(Recorder::direct, 1u);
}

TEST_F(HighFpsLoop, StartUpPutsTheModeBehindGx2sSeams) {
  // Empty hooks clear whatever an earlier test installed, so the next check sees GX2 alone even
  // with the loop mode at 1.
  ks::fps60::install_gx2_hooks({});
  loop_mode.store(1);
  EXPECT_EQ(ks::fps60::set_swap_interval(2), 2u);  // nothing installed: GX2 alone
  install(services());
  EXPECT_EQ(ks::fps60::set_swap_interval(2), 1u);
  // The game's own 2 is kept although 1 was returned; a switch back to the plain loop needs it.
  EXPECT_EQ(requested_swap_interval.load(), 2u);
  u32 be[1] = {0}, out[16];
  EXPECT_FALSE(ks::fps60::filter_ui_uniform_write(0x02871234, 0, 1, be, out));  // smooth UI is off
}

TEST_F(HighFpsLoop, SwitchingOffPublishesANeutralFrameAndResetsTheVsync) {
  // These four values start away from neutral, so a value that set_loop_mode leaves untouched
  // fails its check below.
  blend_step.store(0.5f);
  logic_frame.store(false);
  fast_forwarding.store(true);
  frame_clock().rate = 60;
  loop_mode.store(0);
  set_loop_mode(false);
  EXPECT_EQ(blend_step.load(), 1.0f);
  EXPECT_TRUE(logic_frame.load());
  EXPECT_FALSE(fast_forwarding.load());
  EXPECT_EQ(frame_clock().rate, 0);
  // Order matters here: interpolated mode is turned off first, then the rate is reset.
  EXPECT_EQ(Recorder::calls, (std::vector<std::string>{"slow", "reset"}));
}

TEST_F(HighFpsLoop, PauseFollowsTheMenuAndTheBackgroundSetting) {
  static bool menu = false;
  services().menu_is_open = [] { return menu; };
  menu = true;
  EXPECT_TRUE(pause_state());
  menu = false;
  // With the menu closed, lost focus pauses just when pause_in_background is on; regained focus
  // ends the pause even with that setting still on.
  window::focus_flag.store(false);
  settings::render_settings().pause_in_background.store(false);
  EXPECT_FALSE(pause_state());
  settings::render_settings().pause_in_background.store(true);
  EXPECT_TRUE(pause_state());
  window::focus_flag.store(true);
  EXPECT_FALSE(pause_state());
  settings::render_settings().pause_in_background.store(false);
}

// A clock that moves only when the pacing sleeps or spins.
struct FakeClock {
  // The state is static because PaceClock is given plain function addresses. It carries over
  // between tests, so each one sets the time and the counters before it measures.
  static inline u64 now = 0;
  static inline u32 sleeps = 0, spins = 0;
  static u64 read() { return now; }
  static void sleep() {
    ++sleeps;
    now += 1000000;
  }
  static void pause() {
    ++spins;
    now += 100000;
  }
};

TEST(HighFpsPacing, WaitsForTheDeadlineThenAdvancesByOnePeriod) {
  const PaceClock clock{&FakeClock::read, &FakeClock::sleep, &FakeClock::pause};
  const u64 period = 16666666;
  u64 deadline = 0;
  FakeClock::now = 1000000000;
  pace_frame_with(clock, period, deadline);  // the first swap starts the deadline
  EXPECT_EQ(deadline, 1000000000 + period);
  FakeClock::sleeps = FakeClock::spins = 0;
  // With 16.67 ms to go, 16 sleeps of 1 ms leave 0.67 ms, and 7 spins of 0.1 ms end 33,334 ns past
  // the deadline.
  pace_frame_with(clock, period, deadline);
  EXPECT_GE(FakeClock::now, 1000000000 + period);
  EXPECT_GT(FakeClock::sleeps, 10u);
  EXPECT_GT(FakeClock::spins, 0u);
  // The last 1.5 ms are spun, not slept.
  EXPECT_LE(FakeClock::now - (1000000000 + period), 100000u);
  // The next deadline is counted from the old one, not from the time of return, so the small
  // overshoot does not add up over frames.
  EXPECT_EQ(deadline, 1000000000 + 2 * period);
}

TEST(HighFpsPacing, ALateSwapRestartsTheDeadline) {
  const PaceClock clock{&FakeClock::read, &FakeClock::sleep, &FakeClock::pause};
  const u64 period = 16666666;
  u64 deadline = 5000000000;
  FakeClock::now = deadline + 3 * period;
  FakeClock::sleeps = FakeClock::spins = 0;
  pace_frame_with(clock, period, deadline);
  EXPECT_EQ(FakeClock::sleeps + FakeClock::spins, 0u);
  EXPECT_EQ(deadline, FakeClock::now + period);
  // One period late is absorbed: no wait, and the deadline keeps its grid.
  const u64 grid = deadline;
  FakeClock::now = grid + period;
  pace_frame_with(clock, period, deadline);
  // The new deadline equals the present time; a restart would have given grid + 2 * period.
  EXPECT_EQ(deadline, grid + period);
}

TEST_F(HighFpsLoop, FastForwardNeverWaitsForVsync) {
  static int waits = 0;
  // A static's initialiser runs once per process, so a repeated run of this test needs the
  // explicit zero.
  waits = 0;
  slots.wait_vsync = [](GuestContext*, u8*) { ++waits; };
  fast_forwarding.store(true);
  hook_wait_vsync(&ctx, mem::guest_base);
  EXPECT_EQ(waits, 0);
  fast_forwarding.store(false);
  hook_wait_vsync(&ctx, mem::guest_base);
  EXPECT_EQ(waits, 1);
}
}  // namespace
}  // namespace ks::fps60::test
