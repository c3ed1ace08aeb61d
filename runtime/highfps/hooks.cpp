/*
 * Connects the hooks to the game's own functions. A static initialiser names eighteen symbols,
 * each with the slot meant to receive its function, and registers the table of hook bodies. Nine
 * of those bodies are here and go through gate, which withholds the game's function on
 * interpolated frames that carry no logic tick. install is a separate start-up step for the
 * services and the GX2 callbacks.
 */
#include "highfps/hooks.h"

#include "core/loaded_module.h"
#include "gx2/fps60_filter.h"
#include "highfps/draw_only.h"
#include "highfps/frame_rate.h"
#include "highfps/frame_state.h"
#include "highfps/matrix_hooks.h"
#include "highfps/particles.h"
#include "highfps/tick_driver.h"
#include "highfps/ui_registers.h"
#include "highfps/uniform_blocks.h"

namespace ks::fps60 {
OriginalFunctionRegistry slots{};

namespace {
using game_module::RequiredSymbol;
using game_module::require_symbol;

// Registration order of the slots.
RequiredSymbol g_nodes[18];
// Runs during static initialisation, so nothing has to call it. g_nodes is defined above it
// because objects in one source file are initialised in order of definition. The rows array is
// gone once the lambda returns; the nodes, the name literals and the slots last.
[[maybe_unused]] const bool g_registered = [] {
  struct Row {
    const char* name;
    Hook* slot;
  };
  const Row rows[18] = {
      {"sub_02746790_orig", &slots.task_calc},
      {"sub_0274C874_orig", &slots.wait_vsync},
      {"sub_02747BDC_orig", &slots.task_node},
      {"sub_027BF048_orig", &slots.ubo_write},
      {"sub_027DBC2C_orig", &slots.skin_palette},
      {"sub_027DDBB0_orig", &slots.shape_matrix},
      {"sub_0282685C_orig", &slots.particle_position},
      {"sub_0282167C_orig", &slots.particle_manager_calc},
      {"sub_027F2FC4_orig", &slots.frame_ctrl_update},
      {"sub_025DE37C_orig", &slots.draw_handler},
      {"sub_025CBB90_orig", &slots.tick_vibration},
      {"sub_02524CA0_orig", &slots.tick_magma},
      {"sub_02524DA0_orig", &slots.tick_grass},
      {"sub_02524EA0_orig", &slots.tick_tree},
      {"sub_02524FA0_orig", &slots.tick_wood},
      {"sub_025250A0_orig", &slots.tick_flower},
      {"sub_0256C8FC_orig", &slots.tick_poison},
      {"sub_02518798_orig", &slots.tick_collision},
  };
  for (int i = 0; i < 18; ++i) require_symbol(g_nodes[i], rows[i].name, rows[i].slot);
  game_module::register_hook_table(kHookTable);
  return true;
}();

// Runs the game's world update only once per logic tick in the interpolated loop.
inline void gate(Hook slot, GuestContext* ctx, u8* mem) {
  // A skipped call leaves the guest registers and memory as they were, so the game's caller sees
  // its own r3 again. With interpolation off the slot runs on each call. The slot is called
  // without a null test, so it must be filled before a gated hook can run.
  if (!interpolating() || logic_frame.load()) slot(ctx, mem);
}
}  // namespace

// The order differs from the rows above: entry 1 is ubo_write here and wait_vsync there, so never
// pair the two by index. The null entry marks the end, as registration passes no length.
const HookEntry kHookTable[19] = {
    {"hook_task_calc", &hook_task_calc},
    {"hook_ubo_write", &hook_ubo_write},
    {"hook_task_node", &hook_task_node},
    {"hook_skin_palette", &hook_skin_palette},
    {"hook_wait_vsync", &hook_wait_vsync},
    {"hook_particle_position", &hook_particle_position},
    {"hook_shape_matrix", &hook_shape_matrix},
    {"hook_particle_manager_calc", &hook_particle_manager_calc},
    {"hook_frame_ctrl_update", &hook_frame_ctrl_update},
    {"hook_draw_handler", &hook_draw_handler},
    {"hook_tick_vibration", &hook_tick_vibration},
    {"hook_tick_magma", &hook_tick_magma},
    {"hook_tick_grass", &hook_tick_grass},
    {"hook_tick_tree", &hook_tick_tree},
    {"hook_tick_wood", &hook_tick_wood},
    {"hook_tick_flower", &hook_tick_flower},
    {"hook_tick_poison", &hook_tick_poison},
    {"hook_tick_collision", &hook_tick_collision},
    {nullptr, nullptr},
};

void hook_particle_manager_calc(GuestContext* c, u8* m) { gate(slots.particle_manager_calc, c, m); }
void hook_tick_vibration(GuestContext* c, u8* m) { gate(slots.tick_vibration, c, m); }
void hook_tick_magma(GuestContext* c, u8* m) { gate(slots.tick_magma, c, m); }
void hook_tick_grass(GuestContext* c, u8* m) { gate(slots.tick_grass, c, m); }
void hook_tick_tree(GuestContext* c, u8* m) { gate(slots.tick_tree, c, m); }
void hook_tick_wood(GuestContext* c, u8* m) { gate(slots.tick_wood, c, m); }
void hook_tick_flower(GuestContext* c, u8* m) { gate(slots.tick_flower, c, m); }
void hook_tick_poison(GuestContext* c, u8* m) { gate(slots.tick_poison, c, m); }
void hook_tick_collision(GuestContext* c, u8* m) { gate(slots.tick_collision, c, m); }

// The services are assigned first, so a callback that GX2 makes straight after installation
// already finds them in place.
void install(const Services& s) {
  services() = s;
  install_gx2_hooks({&ui_register_filter, &pace_swap, &swap_interval_for});
}
}  // namespace ks::fps60
