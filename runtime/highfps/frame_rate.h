// Frame rate, loop mode and pacing: which rate the game is drawn at, whether the
// interpolated loop or the game's own 30 fps loop runs, the swap interval GX2 uses, the
// pause state as the mode sees it, the pacing of each swap and the game's wait for vsync.
#pragma once
#include <atomic>
#include <optional>
#include <string>

#include "base/game_module_abi.h"
#include "base/types.h"

namespace ks::fps60 {
// -1 until first asked, then 1 for the interpolated loop and 0 for the 30 fps loop.
extern std::atomic<s32> loop_mode;
extern std::atomic<u32> requested_swap_interval;
extern std::atomic<u32> settings_frame_rate;

// The start-up rate from the environment or the settings, 30 to 1000; computed once.
s32 configured_frame_rate();
// The rule behind it: KS_FPS first, then KS_60FPS, then video.fps (0: the display's rate).
s32 frame_rate_from(const std::optional<std::string>& ks_fps, const std::optional<std::string>& ks_60fps,
                    s32 video_fps, s32 display_rate);
s32 frame_rate();
bool interpolating();
void follow_settings();
void set_loop_mode(bool on);
// GX2's set_swap_interval and pace_frame seams reach these two.
u32 swap_interval_for(u32 requested);
bool pause_state();
void pace_swap();
void hook_wait_vsync(GuestContext* ctx, u8* mem);

struct FrameWorkStats {
  f64 total_work = 0, largest_work = 0, total_wait = 0;
  u32 frames = 0, over_a_frame = 0;
};
// [0] logic frames, [1] draw-only frames.
extern FrameWorkStats frame_work_stats[2];

// Pacing against an explicit clock, for tests and the benchmark: sleeps through `sleep_ms`
// and reads the clock through `now`; returns once the deadline has come.
struct PaceClock {
  u64 (*now)() = nullptr;
  void (*sleep_1ms)() = nullptr;
  void (*pause)() = nullptr;
};
void pace_frame_with(const PaceClock& clock, u64 period, u64& deadline);
// The pacing deadline of pace_swap; 0 until pacing starts.
extern u64 pace_deadline;
// Forgets the environment override and the last seen setting (tests only).
void reset_frame_rate_for_tests(bool env_override);
}  // namespace ks::fps60
