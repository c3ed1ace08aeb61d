/*
 * Runs once per pass of the game's task loop and decides whether that pass advances the game logic
 * or only draws. hook_task_calc first settles pause and loop mode; without interpolation an
 * unpaused pass is simply a tick. With it, setup_clock and advance_clock turn elapsed time into a
 * frame position and a step between two ticks. Both results are published before the game's loop
 * is called, and particles and effects are handled around that call. One static Driver holds the
 * clock and the statistics' starting points.
 */
#include "highfps/tick_driver.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

#include "core/log.h"
#include "highfps/frame_rate.h"
#include "highfps/frame_state.h"
#include "highfps/history.h"
#include "highfps/hooks.h"
#include "highfps/matrix_hooks.h"
#include "highfps/memory_diff.h"
#include "highfps/particles.h"
#include "highfps/uniform_blocks.h"
#include "platform/env.h"

namespace ks::fps60 {
namespace {
struct Stats {
  bool started = false;
  u64 time = 0;
  u32 frame = 0, tick = 0, presented = 0;
};

struct Driver {
  FrameClock clock;
  Stats stats;
};
Driver& drv() {
  static Driver d;
  return d;
}

bool fixed_stepping() {
  static const bool on = platform::has_env("KS_SHOT") || platform::has_env("KS_FPS_FIXED");
  return on;
}
// cache and once must be statics kept for this one name: the environment is read on the first
// call, and later changes to it go unseen.
bool env_once(const char* name, bool& cache, std::once_flag& once) {
  std::call_once(once, [&] { cache = platform::has_env(name); });
  return cache;
}

u32 presented() {
  auto f = services().gpu_frame_number;
  return f ? f() : 0;
}

// A service whose pointer is null is skipped. Both loop modes call this ahead of the game's own
// loop and only for a tick, so nothing here runs while paused or on a drawing frame.
void run_tick_services(GuestContext* ctx) {
  Services& s = services();
  if (s.cheats_on_tick) s.cheats_on_tick();
  if (s.playtest_tick) s.playtest_tick();
  if (s.mp_capture_local_state) s.mp_capture_local_state();
  if (s.mp_apply_on_game_thread) s.mp_apply_on_game_thread(ctx);
  if (s.mods_on_tick) s.mods_on_tick();
}

// Returns early on zero frames because the averages divide by that count; clearing w makes the
// next report cover only its own interval.
void log_work(const char* kind, FrameWorkStats& w) {
  if (w.frames == 0) return;
  log::write(1, {},
             fmt::format("  {} frames: work avg {:.1f} ms max {:.1f} ms, vsync wait avg {:.1f} ms, {} of {} over a frame",
                         kind, w.total_work / w.frames / 1e6, w.largest_work / 1e6, w.total_wait / w.frames / 1e6,
                         w.over_a_frame, w.frames));
  w = {};
}

// The five-second statistics; returns the time it took.
u64 statistics(u32 frame) {
  Stats& s = drv().stats;
  const u64 now = steady_ns();
  // The first call only sets the starting point. Less than five seconds after that, the saved
  // values are left alone so that the rates span the whole interval.
  if (s.started) {
    if (now - s.time < 5000000000ull) return now;
    const f64 dt = static_cast<f64>(now - s.time) / 1e9;
    const u32 ticks = tick_count.load(), shown = presented();
    log::write(1, {},
               fmt::format("high fps: {:.1f} frames/s ({:.1f} logic ticks/s), {:.1f} images presented/s",
                           (frame - s.frame) / dt, (ticks - s.tick) / dt, (shown - s.presented) / dt));
    s.tick = ticks;
    log_work("logic", frame_work_stats[0]);
    log_work("drawing", frame_work_stats[1]);
    const HistorySizes sizes = history_sizes();
    u32 c[8];
    // Reading and zeroing in one step loses no count that another thread adds in between.
    for (int i = 0; i < 8; ++i) c[i] = uniform_write_counts[i].exchange(0);
    log::write(1, {},
               fmt::format("  uniform fields on logic frames (interpolated / other source / per frame / new): "
                           "transforms {}/{}/{}/{}, parameters {}/{}/{}/{}; history {} fields, {} sources",
                           c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], sizes.fields, sizes.sources));
    if (platform::has_env("KS_60FPS_THREADLOG")) {
      const u32 calls = matrix_calls.exchange(0), split = split_bursts.exchange(0);
      log::write(1, {}, fmt::format("  matrix work: {} calls, {} bursts split across a frame boundary", calls, split));
    }
  }
  s.started = true;
  s.time = now;
  s.frame = frame;
  s.presented = presented();
  return now;
}
}  // namespace

FrameClock& frame_clock() { return drv().clock; }
void reset_frame_clock_rate() { drv().clock.rate = 0; }

// Keeps ticks and moves position to the same moment at the new rate: 45 ticks at 120 frames per
// second give position 180. Zeroing last_time makes the next advance restart accumulated from
// there.
bool setup_clock(FrameClock& c, s32 r) {
  if (r == c.rate) return false;
  const u64 rr = static_cast<u64>(r);
  c.position = rr * c.ticks / 30;
  c.last_time = 0;
  c.rate = r;
  return true;
}

// position counts frames at rate r, ticks counts logic ticks at 30 per second, and accumulated is
// where elapsed time says position should be. At r = 60 from zero, position 1 gives step 0.5 and
// runs a tick, position 2 gives step 1.0 and only draws, and position 3 starts the next tick. r
// must not be 0, as it is a divisor.
ClockStep advance_clock(FrameClock& c, s32 r32, bool ff, bool is_paused, u64 now, bool fixed) {
  const u64 r = static_cast<u64>(r32);
  ClockStep out;
  // Fast forward makes each frame a tick and places position at that tick's end, which is why step
  // keeps its default of 1.0.
  if (ff) {
    c.position = (c.ticks + 1) * r / 30;
    out.logic = true;
  } else if (!is_paused) {
    if (c.last_time != 0) {
      // The cap limits what one long stall can add: at most 15 frames at r = 60.
      const f64 dt = std::min(static_cast<f64>(now - c.last_time) / 1e9, 0.25);
      c.accumulated += static_cast<f64>(r) * dt;
    } else {
      c.accumulated = static_cast<f64>(c.position);
    }
    c.last_time = now;
    if (!fixed) {
      // Follows elapsed time only once the drift is large, so small jitter leaves the steps even.
      // With position 10 and accumulated 13.2, position becomes 12 here and 13 below; with
      // accumulated 6.5, accumulated is raised to 10 instead.
      if (c.accumulated > static_cast<f64>(c.position) + 1.5)
        c.position = static_cast<u64>(c.accumulated) - 1;
      else if (c.accumulated < static_cast<f64>(c.position) - 3)
        c.accumulated = static_cast<f64>(c.position);
    }
    // If the coming frame would still fall at or before the tick preceding the last one run,
    // position jumps to the last tick, since step would otherwise refer to an older pair.
    if (c.ticks != 0 && 30 * c.position + 30 <= (c.ticks - 1) * r) c.position = c.ticks * r / 30;
    c.position += 1;
    // Rounds up to the tick that ends the interval holding this frame, so step is above 0 and at
    // most 1.
    const u64 due = (30 * c.position + r - 1) / r;
    out.step = static_cast<f32>(30 * c.position - (due - 1) * r) / static_cast<f32>(r);
    if (due > c.ticks) {
      out.logic = true;
      // One call runs at most one tick. Pulling position back lets a backlog be worked off one
      // tick per frame.
      if (due > c.ticks + 1) c.position = (c.ticks + 1) * r / 30;
    }
  }
  // Forgets the time so that a pause or fast forward isn't counted as elapsed afterwards.
  if (ff || is_paused) c.last_time = 0;
  if (out.logic) c.ticks += 1;
  return out;
}

void hook_task_calc(GuestContext* ctx, u8* mem) {
  Services& sv = services();
  if (sv.mp_count_game_frame) sv.mp_count_game_frame();
  const bool is_paused = pause_state();
  paused.exchange(is_paused);
  const bool was = interpolating();
  follow_settings();
  // The two states differ here, so !was is the new mode.
  if (interpolating() != was) set_loop_mode(!was);

  if (!interpolating()) {
    logic_frame.exchange(!is_paused);
    if (!is_paused) run_tick_services(ctx);
    orig_task_calc(ctx, mem);
    if (platform::has_env("KS_60FPS_PTCLSTEPS")) collect_particles();
    return;
  }

  const u32 frame = frame_count.fetch_add(1) + 1;
  counter_search(frame);
  static bool lag_log = false;
  static std::once_flag lag_once;
  if (env_once("KS_60FPS_LAGLOG", lag_log, lag_once) && frame % 30 == 0)
    log::write(1, {}, fmt::format("lag: game frame {} gpu frames presented {}", frame, presented()));

  FrameClock& clock = drv().clock;
  const s32 r = frame_rate();
  if (setup_clock(clock, r)) {
    if (sv.vsync_set_custom_rate) sv.vsync_set_custom_rate(r);
    log::write(1, {}, fmt::format("high fps: {} frames per second, game logic at 30 ticks per second", r));
  }
  const bool ff = sv.fast_forward && sv.fast_forward() && !is_paused;
  fast_forwarding.exchange(ff);
  if (sv.vsync_set_interpolated_mode) sv.vsync_set_interpolated_mode(ff);
  const ClockStep step = advance_clock(clock, r, ff, is_paused, steady_ns(), fixed_stepping());
  blend_step.exchange(step.step);
  // Services run before tick_count rises, so during them it still holds the previous tick's
  // number.
  if (step.logic) run_tick_services(ctx);
  logic_frame.exchange(step.logic);
  if (step.logic) tick_count.fetch_add(1);

  static bool no_prune = false;
  static std::once_flag prune_once;
  if (step.logic && !env_once("KS_60FPS_NOPRUNE", no_prune, prune_once)) prune_histories(tick_count.load(), frame);

  static bool frame_log = false;
  static std::once_flag frame_log_once;
  if (env_once("KS_60FPS_FRAMELOG", frame_log, frame_log_once))
    log::write(1, {},
               fmt::format("high fps frame {} {} tick {} step {:.3f} (presented {})", frame,
                           step.logic ? "logic" : "drawing", tick_count.load(), step.step, presented()));

  // The timestamp statistics returns also serves as this frame's start time, so the call is needed
  // even when no report is due.
  frame_start_time.exchange(statistics(frame));
  restore_particles();
  restore_effects();
  if (step.logic) run_deferred_frame_ctrl_updates(ctx);
  tick_diff_before(frame, step.logic);
  // The game's loop is called on drawing frames as well, which is why logic_frame and blend_step
  // must be set before this point.
  orig_task_calc(ctx, mem);
  tick_diff_after(frame);
  // Collecting comes before blending, so what is collected after a tick doesn't yet include this
  // frame's blend.
  if (step.logic) {
    collect_particles();
    collect_effects();
  }
  if (should_blend()) {
    blend_particles();
    blend_effects();
  }
}
}  // namespace ks::fps60
