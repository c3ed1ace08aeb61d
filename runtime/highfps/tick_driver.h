// The logic-tick driver: the hook on the game's per-frame task loop, which decides for every
// frame whether it runs a logic tick or only draws, where it lies between two ticks, runs the
// per-tick services and drives the particle and effect blending around the game's loop.
#pragma once
#include "base/game_module_abi.h"
#include "base/types.h"

namespace ks::fps60 {
void hook_task_calc(GuestContext* ctx, u8* mem);

// Where the drawn frames stand against the logic ticks.
struct FrameClock {
  s32 rate = 0;  // 0 forces a new setup
  u64 position = 0;
  u64 ticks = 0;
  u64 last_time = 0;
  f64 accumulated = 0;
};
struct ClockStep {
  bool logic = false;
  f32 step = 1.0f;
};
// Sets the clock up for rate r when it was set up for another (true then).
bool setup_clock(FrameClock& clock, s32 r);
// One frame of an interpolated loop at rate r; a logic frame counts its tick.
ClockStep advance_clock(FrameClock& clock, s32 r, bool fast_forward, bool paused, u64 now, bool fixed_stepping);

// The driver's own clock; set_loop_mode puts its rate back to 0.
FrameClock& frame_clock();
void reset_frame_clock_rate();
}  // namespace ks::fps60
