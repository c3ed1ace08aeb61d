// The explorer's draw capture: while active, one record per draw of the current GPU frame,
// the last complete frame kept for the explorer, and draws of hidden meshes dropped.
#pragma once
#include <atomic>
#include <vector>

#include "base/types.h"

struct LatteGpuRegisters;

namespace ks::explorer {
struct DrawRecord {
  u32 index = 0;
  u32 target = 0;
  u32 vb_address = 0;
  u32 vb_size = 0;
  u32 count = 0;
  u32 instances = 0;
  u32 tex0 = 0;
  u32 uniform_sizes[6] = {};
  u8 depth_only = 0;
  u8 hidden = 0;
  s32 kind = 0;
  s32 copies = 0;
};

inline constexpr size_t kMaxDrawRecords = 20000;

// Set once per TV image by the explorer; the filter records nothing while it is clear.
extern std::atomic<bool> capture_active;
// The "freeze draws" check box (GPU thread).
extern bool freeze_draws;

// (size of vertex buffer 0 << 12) ^ count: names a mesh across frames.
u32 mesh_key(u32 vb_size, u32 count);
// For every draw the renderer issues; true: drop it and its remote-player copies. copies is
// -1 when the remote-player rendering did not look at the draw.
bool record_draw(const LatteGpuRegisters& regs, u32 count, u32 instances, s32 copies);
inline bool filter_draw(const LatteGpuRegisters& regs, u32 count, u32 instances, s32 copies) {
  if (!capture_active.load(std::memory_order_relaxed)) [[likely]]
    return false;
  return record_draw(regs, count, instances, copies);
}
void snapshot_draws(std::vector<DrawRecord>& out, u32& frame);
void hide_draw(u32 key, bool hidden);
bool is_draw_hidden(u32 key);
size_t hidden_draw_count();
const char* draw_kind_name(s32 kind);
// Tests: the capture, the hidden meshes and both switches as a fresh process has them.
void reset_capture_for_test();
}  // namespace ks::explorer
