// The hooks the game module calls in place of eighteen of the game's functions, the slots
// through which they reach the game's own functions, and the start-up that puts the mode's
// bodies into the seams of GX2 and the services table.
#pragma once
#include "base/game_module_abi.h"
#include "base/types.h"

namespace ks::fps60 {
// Filled by the module loader; null until the game module is loaded.
struct OriginalFunctionRegistry {
  Hook task_calc, wait_vsync, task_node, ubo_write, skin_palette, shape_matrix, particle_position,
      particle_manager_calc, frame_ctrl_update, draw_handler, tick_vibration, tick_magma, tick_grass,
      tick_tree, tick_wood, tick_flower, tick_poison, tick_collision;
};
extern OriginalFunctionRegistry slots;

inline void orig_task_calc(GuestContext* c, u8* m) { slots.task_calc(c, m); }
inline void orig_wait_vsync(GuestContext* c, u8* m) { slots.wait_vsync(c, m); }
inline void orig_task_node(GuestContext* c, u8* m) { slots.task_node(c, m); }
inline void orig_ubo_write(GuestContext* c, u8* m) { slots.ubo_write(c, m); }
inline void orig_skin_palette(GuestContext* c, u8* m) { slots.skin_palette(c, m); }
inline void orig_shape_matrix(GuestContext* c, u8* m) { slots.shape_matrix(c, m); }
inline void orig_particle_position(GuestContext* c, u8* m) { slots.particle_position(c, m); }
inline void orig_frame_ctrl_update(GuestContext* c, u8* m) { slots.frame_ctrl_update(c, m); }
inline void orig_draw_handler(GuestContext* c, u8* m) { slots.draw_handler(c, m); }

// The 18 rows in table order, then the end row.
extern const HookEntry kHookTable[19];

// The nine logic-tick gates.
void hook_particle_manager_calc(GuestContext* ctx, u8* mem);
void hook_tick_vibration(GuestContext* ctx, u8* mem);
void hook_tick_magma(GuestContext* ctx, u8* mem);
void hook_tick_grass(GuestContext* ctx, u8* mem);
void hook_tick_tree(GuestContext* ctx, u8* mem);
void hook_tick_wood(GuestContext* ctx, u8* mem);
void hook_tick_flower(GuestContext* ctx, u8* mem);
void hook_tick_poison(GuestContext* ctx, u8* mem);
void hook_tick_collision(GuestContext* ctx, u8* mem);

// Start-up, before the guest runs: stores the services and installs the UI filter, the
// pacing and the swap-interval rule into GX2's seams.
struct Services;
void install(const Services& services);
}  // namespace ks::fps60
