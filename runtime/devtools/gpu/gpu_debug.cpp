/*
 * Runs the optional per-draw checks and fills the developer tools' entries in the renderer's hook
 * table. The environment settings are read once, on the first draw, and kept for the rest of the
 * run. With none set, a draw costs one test plus a look at the dump flag. Otherwise it passes
 * through the wait, the vertex buffer check, the skip decision and the dump, in that order.
 */
#include "devtools/gpu/gpu_debug.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/guest_memory.h"
#include "core/log.h"
#include "devtools/debug.h"
#include "devtools/gpu/draw_capture.h"
#include "devtools/gpu/gpu_dump.h"
#include "latte/active_shaders.h"
#include "latte/draw_hooks.h"
#include "latte/gpu_registers.h"
#include "platform/env.h"

namespace ks::gpu {
namespace {
// Monotonic time, so a change of the system clock can't stretch or cut short the busy-wait.
s64 steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::vector<std::string>& skip_list() {
  static std::vector<std::string> list;
  return list;
}
}  // namespace

// "12ab,9f" gives two entries. A trailing comma adds none, since the loop ends once the position
// reaches the text's end.
std::vector<std::string> split_skip_list(std::string_view text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t comma = text.find(',', pos);
    if (comma == std::string_view::npos) comma = text.size();
    out.emplace_back(text.substr(pos, comma - pos));
    pos = comma + 1;
  }
  return out;
}

// The hash is padded to 16 lowercase digits, so entries need lowercase letters and any leading
// zeros. The length test comes first to keep memcmp within those digits.
bool matches_skip_list(const std::vector<std::string>& list, u64 hash) {
  if (list.empty()) return false;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  for (const std::string& e : list)
    if (e.size() <= 16 && std::memcmp(text, e.data(), e.size()) == 0) return true;
  return false;
}

// Both numbers are hexadecimal; the outputs stay untouched unless both parse.
bool parse_vb_range(const char* text, u32& low, u32& high) {
  unsigned lo = 0, hi = 0;
  if (std::sscanf(text, "%x-%x", &lo, &hi) != 2) return false;
  low = lo;
  high = hi;
  return true;
}

std::optional<std::string> VertexBufferCheck::check(u32 address, u32 size_register, u32 frame, u32 count) {
  if (high_ == 0) return std::nullopt;
  // The register holds the size minus one: 0xFF means 256 bytes, or 64 words. A value of
  // 0xFFFFFFFF wraps to 0 and is turned away by the minimum of 4.
  const u32 size = size_register + 1;
  if (!(low_ <= address && address < high_) || size < 4) return std::nullopt;
  // Only the part in committed guest memory is read.
  const u32 words = std::min({size / 4, 16384u, mem::readable_length(address, size) / 4});
  u32 garbage = 0;
  f32 largest = 0;
  for (u32 i = 0; i < words; ++i) {
    // Guest memory is big-endian; the word is swapped on loading and its bits then reinterpreted
    // as a float.
    const u32 bits = mem::load_be<u32>(mem::host_ptr(address + 4 * i));
    f32 v;
    std::memcpy(&v, &bits, 4);
    const f32 a = std::fabs(v);
    if (!std::isfinite(a) || a > 1000000.0f)
      ++garbage;
    else
      largest = std::max(largest, a);
  }
  if (garbage == 0) return std::nullopt;
  // The counter goes on rising after the 400th report, so reports() counts bad buffers found, not
  // lines returned.
  if (reports_++ >= 400) return std::nullopt;
  return fmt::format("vb {:08X}+{:X} frame {} n {}: {} garbage words (largest sane {:.0f})", address, size, frame,
                     count, garbage, largest);
}

void load_skip_vs_list() {
  if (auto v = platform::get_env("KS_SKIP_VS")) skip_list() = split_skip_list(*v);
}

bool is_skipped_vertex_shader() {
  // The static's initialiser loads the list exactly once, also when this is called before any draw
  // has run the hook.
  static const bool loaded = (load_skip_vs_list(), true);
  (void)loaded;
  if (skip_list().empty()) return false;
  const LatteTranslatedShader* vs = LatteShader_GetActiveVertexShader();
  return vs && matches_skip_list(skip_list(), vs->baseHash);
}

namespace {
// Every setting, read on the first draw; `any` keeps the per-draw cost to one test when none is set.
struct HookSettings {
  s64 slow = 0;
  VertexBufferCheck* vb = nullptr;
  bool skip = false;
  bool any = false;
};
HookSettings read_settings() {
  HookSettings h;
  if (auto v = platform::get_env("KS_GPU_SLOW")) h.slow = std::atoll(v->c_str());
  u32 low = 0, high = 0;
  if (auto v = platform::get_env("KS_LOG_VB"); v && parse_vb_range(v->c_str(), low, high) && high != 0)
    h.vb = new VertexBufferCheck(low, high);
  load_skip_vs_list();
  h.skip = !skip_list().empty();
  h.any = h.slow != 0 || h.vb || h.skip;
  return h;
}
}  // namespace

bool debug_draw_hook(u32 count, u32 instance_count) {
  static const HookSettings h = read_settings();
  if (!h.any) [[likely]] {
    if (dump_live.load(std::memory_order_relaxed)) dump_draw(count, instance_count);
    return false;
  }
  if (h.slow != 0) {
    // The setting is in nanoseconds per draw.
    const s64 until = steady_ns() + h.slow;
    while (steady_ns() < until) {
    }
  }
  if (h.vb) {
    const auto& r = g_latte_registers.registers;
    if (auto line = h.vb->check(r[0xE8C0], r[0xE8C1], debug::frame_number(), count)) log::write(1, {}, *line);
  }
  const bool skip = h.skip && is_skipped_vertex_shader();
  // The dump gets the draw before the verdict is returned, so dropped draws are handed to it as
  // well.
  dump_draw(count, instance_count);
  return skip;
}

void install_draw_hooks() {
  LatteDrawHooks& h = LatteDraw_Hooks();
  h.debug_draw = &debug_draw_hook;
  // The lambda captures nothing; it supplies the global registers, which the hook's own arguments
  // don't include.
  h.filter_draw = [](u32 count, u32 instances, s32 copies) {
    return explorer::filter_draw(g_latte_registers, count, instances, copies);
  };
}
}  // namespace ks::gpu
