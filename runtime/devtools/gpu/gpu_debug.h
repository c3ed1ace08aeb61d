// Per-draw GPU checks on the GPU thread: a busy-wait slow-down (KS_GPU_SLOW), a check of
// vertex buffer 0 for implausible floats (KS_LOG_VB) and dropping draws by vertex-shader hash
// prefix (KS_SKIP_VS).
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/types.h"

namespace ks::gpu {
// At the start of every draw the renderer executes; true: drop the draw.
bool debug_draw_hook(u32 count, u32 instance_count);
// Fills the developer tools' entries of LatteDraw_Hooks() (this check and the explorer's
// filter); once, before the GPU thread starts.
void install_draw_hooks();
bool is_skipped_vertex_shader();
void load_skip_vs_list();
// Hands the draw to the GPU frame dump; nothing while no dump runs.
void dump_draw(u32 count, u32 instance_count);

// The pieces behind the hook.
std::vector<std::string> split_skip_list(std::string_view text);
// The "{:016x}" text of the hash begins with one of the entries.
bool matches_skip_list(const std::vector<std::string>& list, u64 hash);
// "%x-%x"; false leaves the check off.
bool parse_vb_range(const char* text, u32& low, u32& high);

class VertexBufferCheck {
 public:
  VertexBufferCheck(u32 low, u32 high) : low_(low), high_(high) {}
  // The log line for a buffer with garbage words (at most 400 lines a run), or nothing.
  std::optional<std::string> check(u32 address, u32 size_register, u32 frame, u32 count);
  u32 reports() const { return reports_; }

 private:
  u32 low_, high_;
  u32 reports_ = 0;
};
}  // namespace ks::gpu
