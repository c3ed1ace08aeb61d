/*
 * Decides for each UI register write whether the game's values go through or a blend with the
 * previous tick's values replaces them. Writes are grouped by caller, first register and count,
 * and remembered in order. ui_register_filter records the write, then looks for its counterpart
 * near the same place in the previous tick's list; any doubt leaves the game's values alone. A
 * mutex guards the shared map for the whole of that work. apply_field_of_view is separate and
 * scales a perspective matrix in place.
 */
#include "highfps/ui_registers.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/betype.h"
#include "core/log.h"
#include "highfps/frame_rate.h"
#include "highfps/frame_state.h"
#include "platform/env.h"
#include "settings/apply_settings.h"

namespace ks::fps60 {
namespace {
using Record = std::array<f32, 16>;

// current holds the writes of the frame in progress, logic those of the tick's first recorded
// frame, and previous those of the last recorded frame of the tick before. matched runs parallel
// to previous and marks entries already taken in this frame.
struct UiRegisterHistory {
  u32 tick = 0, frame = 0, tick_start_frame = 0, count = 0;
  std::vector<Record> previous, current, logic;
  std::vector<bool> matched;
};

struct State {
  std::mutex mutex;
  std::unordered_map<u64, UiRegisterHistory> map;
  u32 last_prune_tick = 0;
};
State& st() {
  static State s;
  return s;
}

// Compares bits, so a NaN equals itself and 0.0 differs from -0.0. Registers beyond count are zero
// in both records and never cause a mismatch.
bool same(const Record& a, const Record& b) {
  for (int i = 0; i < 16; ++i)
    if (as_bits(a[i]) != as_bits(b[i])) return false;
  return true;
}

struct LogRange {
  u32 first = 0, last = 0;
};
// Takes a range such as 100-200. A single number leaves last at 0, which keeps the log off.
const LogRange& log_range() {
  static const LogRange r = [] {
    LogRange out;
    if (auto v = platform::get_env("KS_60FPS_UIREGLOG")) std::sscanf(v->c_str(), "%u-%u", &out.first, &out.last);
    return out;
  }();
  return r;
}

void log_ui_register(u32 frame, u32 caller, u32 first, u32 count, u32 o, const char* what, s32 index,
                     const UiRegisterHistory& h, const Record& rec) {
  const LogRange& r = log_range();
  if (r.last == 0 || frame < r.first || frame > r.last) return;
  std::string regs;
  for (u32 k = 0; k < count; ++k) {
    const f32 prev = index >= 0 && static_cast<u32>(index) < h.previous.size() ? h.previous[index][k] : 0.0f;
    regs += fmt::format(" {:.4g}/{:.4g}", prev, rec[k]);
  }
  log::write(1, {},
             fmt::format("ui reg frame {} lr {:08X} off {} n{} #{} {} {}:{}", frame, caller, first, count, o, what,
                         index, regs));
}
}  // namespace

bool ui_register_filter(u32 caller, u32 first, u32 count, const void* values, u32* out) {
  static const bool off = platform::has_env("KS_60FPS_NOUIREGS");
  if (off || !settings::render_settings().smooth_ui.load() || !interpolating()) return false;
  // The unsigned subtraction tests both ends at once: a caller below 0x02870000 wraps to a large
  // value. The count limit is the size of Record.
  if (caller - 0x02870000u >= 0x10000u || count < 1 || count > 16) return false;
  const u32 frame = frame_count.load(), tick = tick_count.load();
  Record rec{};
  for (u32 k = 0; k < count; ++k) rec[k] = as_float(mem::load_be<u32>(static_cast<const u8*>(values) + 4 * k));

  State& s = st();
  std::lock_guard lock(s.mutex);
  // Runs before a reference into the map is taken, since erasing could remove the entry it points
  // to.
  if (tick - s.last_prune_tick > 30) {
    s.last_prune_tick = tick;
    std::erase_if(s.map, [&](const auto& e) { return tick - e.second.tick > 30; });
  }
  const u64 key = (static_cast<u64>(caller) << 32) | static_cast<u32>((first << 8) | count);
  UiRegisterHistory& h = s.map[key];
  if (h.tick != tick) {
    // Only directly consecutive ticks are blended; after a gap the old writes are dropped. The
    // swap also reuses the vectors' storage.
    if (tick == h.tick + 1 && h.count == count)
      std::swap(h.previous, h.current);
    else
      h.previous.clear();
    h.current.clear();
    h.logic.clear();
    h.tick = tick;
    h.frame = frame;
    h.tick_start_frame = frame;
    h.count = count;
    h.matched.assign(h.previous.size(), false);
  } else if (h.frame != frame) {
    h.frame = frame;
    h.current.clear();
    h.matched.assign(h.previous.size(), false);
  }
  const s32 o = static_cast<s32>(h.current.size());
  h.current.push_back(rec);
  bool per_frame = false;
  if (frame == h.tick_start_frame) {
    h.logic.push_back(rec);
  } else {
    per_frame = true;
    // On a later frame of the tick, a record not found among the first frame's writes is changing
    // between ticks by itself and needs no blending. Four places of slack allow for writes added
    // or left out.
    for (s32 m = o - 4; m <= o + 4; ++m)
      if (m >= 0 && m < static_cast<s32>(h.logic.size()) && same(h.logic[m], rec)) {
        per_frame = false;
        break;
      }
  }
  // Tested only after recording, so history stays complete through frames that aren't blended.
  if (!should_blend()) return false;
  if (per_frame) {
    log_ui_register(frame, caller, first, count, o, "per-frame", -1, h, rec);
    return false;
  }
  const s32 n_prev = static_cast<s32>(h.previous.size());
  if (n_prev == 0) {
    log_ui_register(frame, caller, first, count, o, "no-history", -1, h, rec);
    return false;
  }
  // An unchanged record needs no blend, but its counterpart is marked so that a moving neighbour
  // can't claim it.
  for (s32 m = o - 8; m <= o + 8; ++m)
    if (m >= 0 && m < n_prev && !h.matched[m] && same(h.previous[m], rec)) {
      h.matched[m] = true;
      return false;
    }
  s32 best = -1;
  f32 best_t = 2.0f, second_t = 2.0f;
  // The score of a candidate is its worst register's change relative to the allowed change; one
  // register over the limit rules it out. The starting value 2.0 means none found, as accepted
  // scores don't exceed 1.
  for (s32 m = o - 4; m <= o + 4; ++m) {
    if (m < 0 || m >= n_prev || h.matched[m]) continue;
    f32 t = 0.0f;
    bool ok = true;
    for (u32 k = 0; k < count && ok; ++k) {
      const f32 u = rec[k], v = h.previous[m][k];
      if (!usable_float(u) || !usable_float(v)) {
        ok = false;
        break;
      }
      const f32 w = std::max(std::fabs(u), std::fabs(v));
      // The allowance is 15% of the larger magnitude plus a fixed part. From 100 to 120 it is 18 +
      // 16 = 34, giving a ratio of about 0.59.
      const f32 ratio = std::fabs(u - v) / std::fmaf(0.15f, w, w > 4.0f ? 16.0f : 0.2f);
      if (ratio > 1.0f) ok = false;
      t = std::max(t, ratio);
    }
    if (!ok) continue;
    if (t < best_t) {
      second_t = best_t;
      best_t = t;
      best = m;
    } else if (t < second_t) {
      second_t = t;
    }
  }
  // The best candidate must win clearly, or two similar elements could be blended into each other.
  // With a best score of 0.1, a runner-up at 0.4 is refused (below 0.45) and one at 0.5 is
  // accepted.
  if (best >= 0 && second_t < 2.0f && second_t < 4.0f * best_t + 0.05f) {
    log_ui_register(frame, caller, first, count, o, "ambiguous", best, h, rec);
    return false;
  }
  if (best < 0) {
    log_ui_register(frame, caller, first, count, o, "unmatched", o < n_prev ? o : -1, h, rec);
    return false;
  }
  h.matched[best] = true;
  log_ui_register(frame, caller, first, count, o, "blended", best, h, rec);
  for (u32 k = 0; k < count; ++k)
    mem::store_be<u32>(&out[k], blend_float(as_bits(h.previous[best][k]), as_bits(rec[k])));
  return true;
}

void apply_field_of_view(u32 caller, f32* m, u32 s) {
  if (caller != 0x027FBA00) return;
  const f32 f = settings::render_settings().fov_factor.load();
  if (f == 1.0f) return;
  // Only a last row of 0, 0, -1, 0 marks a perspective projection; other matrices stay untouched.
  if (m[3 * s + 2] != -1.0f || as_bits(m[3 * s]) != 0 || as_bits(m[3 * s + 1]) != 0 || as_bits(m[3 * s + 3]) != 0)
    return;
  // Scales the x and y rows, so a factor above 1 narrows the view. Depth stays as it was.
  for (u32 i : {0u, 1u, 2u, s, s + 1, s + 2}) m[i] *= f;
}

void clear_ui_registers() {
  State& s = st();
  std::lock_guard lock(s.mutex);
  s.map.clear();
  s.last_prune_tick = 0;
}
}  // namespace ks::fps60
