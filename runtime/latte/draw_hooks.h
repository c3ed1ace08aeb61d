// What the renderer's draw path needs of online play (the remote players' draw copies) and
// of the developer tools (the per-draw checks and the explorer's draw filter), filled once by
// start-up; the renderer reaches those subsystems only through this record. Entries left null
// are skipped: no check drops a draw and no remote player is drawn.
#pragma once
#include "base/types.h"

struct LatteDrawArguments {
  u32 base_vertex = 0, base_instance = 0, instance_count = 0, count = 0, index_address = 0, index_type = 0;
};

struct LatteDrawHooks {
  // Developer tools. True drops the draw; copies is -1 when online play did not look at it.
  bool (*debug_draw)(u32 count, u32 instances) = nullptr;
  bool (*filter_draw)(u32 count, u32 instances, s32 copies) = nullptr;

  // Online play: which draws are captured and copied for the remote players, the copies'
  // bindings and the remote players' captured draws drawn before the frame's own.
  bool (*render_target_allowed)(const u32* registers) = nullptr;
  u32 (*capture_rigid_draw)(const u32* registers, u32 uniform_base, u32 gpu_frame, u32 texture_base,
                            u32 texture_mask, u32 vertex_buffer_base, u32 count) = nullptr;
  // The copies to leave out of each frame, first to last (none when first > last).
  void (*skip_copy_range)(u32& first, u32& last) = nullptr;
  u32 (*bind_copy)(s32 copy) = nullptr;
  bool (*restore_draw_uniforms)() = nullptr;
  bool (*draw_capture_pending)() = nullptr;
  void (*capture_draw_state)(const u32* registers, u32 register_count, const LatteDrawArguments& args) = nullptr;
  s32 (*extra_draw_count)(const u32* registers) = nullptr;
  bool (*prepare_extra_draw)(s32 index, u32* registers, LatteDrawArguments& args) = nullptr;
};

// The process's record; start-up fills it before the GPU thread starts.
LatteDrawHooks& LatteDraw_Hooks();
