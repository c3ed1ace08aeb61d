/*
 * Decides how fast the game is drawn and holds its swaps to that rate. Until follow_settings
 * stores a mode, interpolating derives it from the start-up rate; with an environment override
 * follow_settings changes nothing. set_loop_mode brings the blend state, the vsync and the swap
 * interval into line with a new mode, while pace_swap and hook_wait_vsync read mode and rate as
 * frames go by.
 */
#include "highfps/frame_rate.h"

#include <chrono>
#include <cstdlib>
#include <mutex>

#include "core/log.h"
#include "highfps/draw_only.h"
#include "highfps/frame_state.h"
#include "highfps/hooks.h"
#include "highfps/particles.h"
#include "highfps/tick_driver.h"
#include "host/window_request.h"
#include "platform/env.h"
#include "platform/precise_sleep.h"
#include "settings/apply_settings.h"
#include "settings/settings.h"

namespace ks::fps60 {
std::atomic<s32> loop_mode{-1};
std::atomic<u32> requested_swap_interval{2};
std::atomic<u32> settings_frame_rate{0};
FrameWorkStats frame_work_stats[2];
u64 pace_deadline = 0;

namespace {
struct State {
  s32 last_seen_fps = -1;
  std::once_flag override_once;
  bool env_override = false;
};
State& st() {
  static State s;
  return s;
}

// 31 is the lowest rate that counts as interpolated: 0 and 30 give 30, 144 stays, 5000 becomes
// 1000. Text without a leading number is 0 to atoi and so ends at 30 too.
s32 clamp_rate(s32 r) { return r < 31 ? 30 : r >= 1000 ? 1000 : r; }

s32 display_rate() {
  auto f = services().display_refresh_rate;
  return f ? f() : 60;
}

s32 live_video_fps() {
  std::lock_guard lock(settings::mutex());
  return settings::live().video.fps;
}

bool env_override() {
  State& s = st();
  std::call_once(s.override_once,
                 [&] { s.env_override = platform::has_env("KS_FPS") || platform::has_env("KS_60FPS"); });
  return s.env_override;
}

u64 clock_now() { return steady_ns(); }
}  // namespace

s32 frame_rate_from(const std::optional<std::string>& ks_fps, const std::optional<std::string>& ks_60fps,
                    s32 video_fps, s32 display) {
  if (ks_fps) return clamp_rate(std::atoi(ks_fps->c_str()));
  if (ks_60fps) return !ks_60fps->empty() && (*ks_60fps)[0] == '0' ? 30 : 60;
  return clamp_rate(video_fps == 0 ? display : video_fps);
}

s32 configured_frame_rate() {
  static const s32 rate = [] {
    auto fps = platform::get_env("KS_FPS");
    auto sixty = platform::get_env("KS_60FPS");
    // The settings are consulted only without an override.
    const s32 setting = fps || sixty ? 0 : live_video_fps();
    return frame_rate_from(fps, sixty, setting, fps || sixty ? 60 : display_rate());
  }();
  return rate;
}

s32 frame_rate() {
  const u32 s = settings_frame_rate.load();
  return s ? static_cast<s32>(s) : configured_frame_rate();
}

bool interpolating() {
  s32 mode = loop_mode.load();
  if (mode < 0) [[unlikely]] {
    s32 expected = -1;
    // The exchange succeeds only while the mode is still unset, so a mode that follow_settings
    // stores meanwhile is kept.
    loop_mode.compare_exchange_strong(expected, configured_frame_rate() >= 31 ? 1 : 0);
    mode = loop_mode.load();
  }
  return mode == 1;
}

void follow_settings() {
  if (env_override()) return;
  s32 v = live_video_fps();
  State& s = st();
  if (v == s.last_seen_fps) return;
  s.last_seen_fps = v;
  if (v == 0) v = display_rate();
  if (v >= 31) settings_frame_rate.exchange(static_cast<u32>(std::min(v, 1000)));
  loop_mode.exchange(v >= 31 ? 1 : 0);
}

void set_loop_mode(bool on) {
  Services& sv = services();
  if (!on) {
    restore_particles();
    restore_effects();
    blend_step.exchange(1.0f);
    logic_frame.exchange(true);
    fast_forwarding.exchange(false);
    if (sv.vsync_set_interpolated_mode) sv.vsync_set_interpolated_mode(false);
    if (sv.vsync_reset_rate) sv.vsync_reset_rate();
    reset_frame_clock_rate();
  }
  // A random-number state captured in the other loop no longer belongs to the game.
  forget_rng_states();
  // The result depends on interpolating(), so loop_mode must already hold the new mode when this
  // function is called.
  const u32 interval = swap_interval_for(requested_swap_interval.load());
  if (sv.set_swap_interval_direct) sv.set_swap_interval_direct(interval);
  log::write(1, {}, on ? "frame rate: interpolated loop on" : "frame rate: original 30 fps loop");
}

u32 swap_interval_for(u32 requested) {
  requested_swap_interval.exchange(requested);
  // Interval 2 would hold the interpolated loop to every second vsync, so it becomes 1 there; the
  // request itself is kept for a later change of mode.
  return requested == 2 && interpolating() ? 1 : requested;
}

bool pause_state() {
  auto menu = services().menu_is_open;
  if (menu && menu()) return true;
  if (settings::render_settings().pause_in_background.load()) return !window::has_focus();
  return false;
}

void pace_frame_with(const PaceClock& clock, u64 period, u64& deadline) {
  u64 now = clock.now();
  // A loop more than two periods late starts afresh instead of rushing through the missed frames.
  // With a period of 10 ms, 25 ms late resets the deadline; 15 ms late returns at once and catches
  // up over the next frames.
  if (deadline == 0 || now > deadline + 2 * period) deadline = now;
  // The signed difference turns negative once the deadline has passed, where the unsigned one
  // would wrap to a huge wait. The last 1.5 ms are spun, since a sleep may overrun.
  while (static_cast<s64>(deadline - now) > 1500000) {
    clock.sleep_1ms();
    now = clock.now();
  }
  while (static_cast<s64>(deadline - now) > 0) {
    clock.pause();
    now = clock.now();
  }
  // Counting from the deadline and not from now keeps small overruns from adding up.
  deadline += period;
}

void pace_swap() {
  if (!interpolating() || fast_forwarding.load()) return;
  const s32 rate = frame_rate();
  const u64 period = rate > 0 ? 1000000000ull / static_cast<u64>(rate) : 0;
  static const PaceClock clock{&clock_now, &platform::sleep_one_millisecond, &platform::spin_pause};
  pace_frame_with(clock, period, pace_deadline);
}

void hook_wait_vsync(GuestContext* ctx, u8* mem) {
  if (fast_forwarding.load()) return;
  const u64 t0 = steady_ns();
  orig_wait_vsync(ctx, mem);
  const u64 start = frame_start_time.load();
  if (!interpolating() || start == 0) return;
  FrameWorkStats& s = frame_work_stats[logic_frame.load() ? 0 : 1];
  // Work runs from the start of the frame to the arrival at the wait, so the time spent waiting is
  // not in it.
  const f64 work = static_cast<f64>(t0 - start);
  s.total_work += work;
  s.largest_work = std::max(s.largest_work, work);
  s.total_wait += static_cast<f64>(steady_ns() - t0);
  ++s.frames;
  if (work > 1e9 / static_cast<f64>(frame_rate())) ++s.over_a_frame;
}

void reset_frame_rate_for_tests(bool env_override_on) {
  State& s = st();
  env_override();  // consume the one-time read
  s.env_override = env_override_on;
  s.last_seen_fps = -1;
  settings_frame_rate.store(0);
  loop_mode.store(-1);
  requested_swap_interval.store(2);
}
}  // namespace ks::fps60
