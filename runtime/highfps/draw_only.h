// Draw-only frames: the draw phase runs from the random-number state in which the last logic
// frame's draw phase began and leaves it where that one ended, and process nodes other than
// a few harmless ones run with their update field cleared, the main process through a pass
// of fixed guest calls that only draws.
#pragma once
#include "base/game_module_abi.h"
#include "base/types.h"

namespace ks::fps60 {
void hook_draw_handler(GuestContext* ctx, u8* mem);
void hook_task_node(GuestContext* ctx, u8* mem);

// Whether the guest thread of ctx is inside the game's draw phase.
bool in_draw_phase(const GuestContext* ctx);

struct RngState {
  u32 words[3];
};
RngState read_rng_state();
void write_rng_state(const RngState& state);
// Forgets the captured start and end states, so no stale state is written back.
void forget_rng_states();
bool rng_end_state_captured();

u32 process_method(u32 record, u32* adjusted = nullptr);
bool runs_on_draw_frames(u32 function);
void draw_only_pass(GuestContext* ctx);
void swap_camera(GuestContext* ctx);
void draw_node_callback(GuestContext* ctx, u8* mem);
}  // namespace ks::fps60
