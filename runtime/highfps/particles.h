// Frame controllers, particles and two effect arrays: controller updates kept to one per
// logic tick, and particle and effect words blended for drawing between ticks and put back
// before the game's logic runs again.
#pragma once
#include <array>

#include "base/game_module_abi.h"
#include "base/types.h"

namespace ks::fps60 {
void hook_frame_ctrl_update(GuestContext* ctx, u8* mem);
void run_deferred_frame_ctrl_updates(GuestContext* ctx);
void hook_particle_position(GuestContext* ctx, u8* mem);

void collect_particles();
void collect_effects();
void blend_particles();
void blend_effects();
void restore_particles();
void restore_effects();

using ParticleSnapshot = std::array<u32, 15>;
ParticleSnapshot read_particle_snapshot(u32 particle);
// Kind 0 a float, 1 four 8-bit channels, 2 a 16-bit angle in the upper half.
u32 blend_word(int kind, u32 previous, u32 latest);
f32 effect_distance(const u32* previous, const u32* latest, u16 first_offset, u16 second_offset);
// Forgets particles, effects and controllers (tests only).
void clear_particles();
}  // namespace ks::fps60
