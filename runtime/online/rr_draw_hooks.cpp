/*
 * Points the renderer's draw hook table at the online code that captures the local player's draws
 * and binds copies for the others, converting the draw arguments between the two structs on the
 * way in and out.
 */
#include "online/rr_draw_hooks.h"

#include <cstdlib>

#include "latte/draw_hooks.h"
#include "online/rr_capture.h"

namespace ks::rr {
namespace {
// Filled by position, so the order here has to follow the member order of DrawArguments; to_latte
// mirrors it.
DrawArguments to_rr(const LatteDrawArguments& a) {
  return {a.base_vertex, a.base_instance, a.instance_count, a.count, a.index_address, a.index_type};
}
LatteDrawArguments to_latte(const DrawArguments& a) {
  return {a.base_vertex, a.base_instance, a.instance_count, a.count, a.index_address, a.index_type};
}
}  // namespace

void install_draw_hooks() {
  LatteDrawHooks& h = LatteDraw_Hooks();
  h.render_target_allowed = &render_target_allowed;
  h.capture_rigid_draw = &capture_rigid_draw;
  h.skip_copy_range = [](u32& first, u32& last) {
    const SkipRange range = parse_skip_copy(std::getenv("KS_RR_SKIPCOPY"));
    first = range.first;
    last = range.last;
  };
  h.bind_copy = &bind_copy;
  h.restore_draw_uniforms = &restore_draw_uniforms;
  h.draw_capture_pending = &draw_capture_pending;
  h.capture_draw_state = [](const u32* registers, u32 register_count, const LatteDrawArguments& args) {
    capture_draw_state(registers, register_count, to_rr(args));
  };
  h.extra_draw_count = &extra_draw_count;
  h.prepare_extra_draw = [](s32 index, u32* registers, LatteDrawArguments& args) {
    DrawArguments a = to_rr(args);
    const bool ready = prepare_extra_draw(index, registers, a);
    // Written back even when not ready: prepare_extra_draw sets its arguments only on success, so
    // a failed call returns the same values.
    args = to_latte(a);
    return ready;
  };
}
}  // namespace ks::rr
