/*
 * Replaces the skin palette and shape matrix that the game has just written with a blend of the
 * last two logic ticks. Each hook works out the destination first, lets the game's function write,
 * stores those words in the field history, and only then overwrites guest memory. A draw-only
 * frame repeats this within the same tick, so it blends the same pair at another step. Environment
 * switches turn parts off or log chosen frame ranges.
 */
#include "highfps/matrix_hooks.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "core/guest_context.h"
#include "core/log.h"
#include "highfps/frame_rate.h"
#include "highfps/frame_state.h"
#include "highfps/history.h"
#include "highfps/hooks.h"
#include "platform/env.h"

namespace ks::fps60 {
namespace {
// Both ends are included, and last = 0 selects nothing. "100-200" picks frames 100 to 200, while
// "100" alone leaves last at 0 and stays off.
struct Range {
  u32 first = 0, last = 0;
  bool selects(u32 frame) const { return last != 0 && first <= frame && frame <= last; }
};
Range env_range(const char* name) {
  Range r;
  if (auto v = platform::get_env(name)) std::sscanf(v->c_str(), "%u-%u", &r.first, &r.last);
  return r;
}

struct SkinSwitches {
  bool no_skin = platform::has_env("KS_60FPS_NOSKIN");
  Range log = env_range("KS_60FPS_SKINLOG");
  Range angle = env_range("KS_60FPS_SKINANGLE");
};
// Read from the environment on first use and fixed from then on.
const SkinSwitches& skin_sw() {
  static const SkinSwitches s;
  return s;
}
struct ShapeSwitches {
  bool no_shape = platform::has_env("KS_60FPS_NOSHAPE");
  bool multi_write = platform::has_env("KS_60FPS_MULTIWRITE");
  Range log = env_range("KS_60FPS_SHAPELOG");
};
const ShapeSwitches& shape_sw() {
  static const ShapeSwitches s;
  return s;
}
std::atomic<u32> g_second_writes{0};

// Kept per thread so that its capacity is reused from one palette to the next.
thread_local std::vector<u32> skin_scratch;

const char* phase() { return logic_frame.load() ? "logic" : "draw"; }

// The palette's place, or nothing when the skin object's fields lie outside guest memory.
bool palette_dest(u32 skin, u32 index, PaletteDest& d) {
  // The 40 bytes from offset 24 end at 64, just past the word at offset 60, the last one read
  // here.
  if (!mem::is_guest_range(skin + 24, 40)) return false;
  d.skin = skin;
  d.size = read32(skin + 28);
  const u32 buffer = read32(skin + 60);
  // A nonzero word at offset 60 is the address itself. Otherwise palettes lie one after another:
  // with size 0x300, index 2 starts 0x600 past the base. The caller still has to check the
  // resulting range.
  d.destination = buffer ? buffer : read32(skin + 24) + index * d.size;
  return true;
}

// Call it last, when the palette holds its final words.
void hand_over(const PaletteDest& d) {
  if (d.destination == 0) return;
  if (auto f = services().rr_on_skin_palette) f(d.skin, d.destination, d.size);
}

// Relies on the caller having checked that the size is a nonzero multiple of 4 and that the
// destination lies in guest memory. The shard follows from the object alone, so all palettes of
// one object share a lock.
void record_and_blend(const PaletteDest& d, u32 index) {
  const u32 words = d.size / 4, frame = frame_count.load();
  const SkinSwitches& sw = skin_sw();
  if (sw.log.selects(frame))
    log::write(1, {},
               fmt::format("skin frame {} {} step {:.3f} obj {:08X} index {} dest {:08X} size {:X}", frame, phase(),
                           blend_step.load(), d.skin, index, d.destination, d.size));
  auto& shard = field_history[field_shard(d.skin)];
  std::lock_guard lock(shard.mutex);
  FieldHistory& r = find_field_history(shard.table, skin_key(d.skin, index));
  advance_field_tick(r, tick_count.load(), words, false);
  r.frame = frame;
  r.current_values.resize(words);
  const bool blend = should_blend() && r.previous_values.size() == words;
  // The game's own words are saved before the blend overwrites them; otherwise the next tick would
  // start from a blended pose. They are copied unswapped, as the palette is little-endian in guest
  // memory.
  std::memcpy(r.current_values.data(), mem::host_ptr(d.destination), d.size);
  if (blend) {
    std::vector<u32>& out = skin_scratch;
    out.resize(words);
    bool ok = true;
    const u32 matrices = words / 12;
    // One matrix that cannot be blended drops the whole palette's blend, so bones of different
    // moments never mix. Working in scratch keeps guest memory untouched until all have passed.
    for (u32 i = 0; i < matrices && ok; ++i)
      ok = blend_matrix(&r.previous_values[12 * i], &r.current_values[12 * i], &out[12 * i]);
    if (ok) {
      // Words past the last full matrix are blended singly: 100 words make 8 matrices and 4 such
      // words.
      for (u32 i = matrices * 12; i < words; ++i) out[i] = blend_float(r.previous_values[i], r.current_values[i]);
      std::memcpy(mem::host_ptr(d.destination), out.data(), d.size);
    }
  }
  // Compares the direction of each matrix's first column in the two ticks and reports turns above
  // 25 degrees.
  if (sw.angle.selects(frame) && r.previous_values.size() == words) {
    f32 worst = 0;
    std::string detail;
    for (u32 i = 0; i < words / 12; ++i) {
      const u32* p = &r.previous_values[12 * i];
      const u32* c = &r.current_values[12 * i];
      const f32 px = as_float(p[0]), py = as_float(p[4]), pz = as_float(p[8]);
      const f32 cx = as_float(c[0]), cy = as_float(c[4]), cz = as_float(c[8]);
      const f32 pl2 = px * px + py * py + pz * pz, cl2 = cx * cx + cy * cy + cz * cz;
      if (!(pl2 > 0) || !(cl2 > 0)) continue;
      const f32 pl = std::sqrt(pl2), cl = std::sqrt(cl2);
      const f32 cosine = std::clamp((px * cx + py * cy + pz * cz) / (pl * cl), -1.0f, 1.0f);
      const f32 angle = std::acos(cosine) * 57.3f;
      worst = std::max(worst, angle);
      if (angle > 25) detail += fmt::format(" [{}] {:.0f}deg len {:.2f}>{:.2f}", i, angle, pl, cl);
    }
    if (worst > 25)
      log::write(1, {},
                 fmt::format("skin angle frame {} {} step {:.3f} obj {:08X} idx {} n {} worst {:.0f}:{}", frame, phase(),
                             blend_step.load(), d.skin, index, words, worst, detail));
  }
  // The 32 words are read back from guest memory, so this shows the result after any blend.
  if (sw.log.selects(frame) && words >= 32) {
    std::string text;
    for (u32 i = 0; i < 32; ++i) text += fmt::format(" {:.3g}", as_float(read_le32(d.destination + 4 * i)));
    log::write(1, {},
               fmt::format("skin out frame {} obj {:08X} index {} interp {} words:{}", frame, d.skin, index, blend, text));
  }
}
}  // namespace

// Bits 63 and 62 are 1 and 0 here but both 1 in shape_key, so the two kinds cannot collide in the
// shared store. Only the low 16 bits of index count.
u64 skin_key(u32 skin, u32 index) { return (1ull << 63) | (static_cast<u64>(skin) << 16) | (index & 0xFFFF); }
u64 shape_key(u32 shape, u32 slot, u32 buffer) {
  return (3ull << 62) | (static_cast<u64>(shape) << 24) | (static_cast<u64>(slot & 0xFFFF) << 8) | (buffer & 0xFF);
}

void hook_skin_palette(GuestContext* ctx, u8* mem) {
  // Registers are read before the game's function runs, since it may change them.
  const u32 skin = ctx->gpr[3], index = ctx->gpr[4];
  PaletteDest d;
  const bool known = palette_dest(skin, index, d);
  orig_skin_palette(ctx, mem);
  note_matrix_call();
  // An object outside guest memory gives nothing to read: the game's write stands alone.
  if (!known) return;
  if (interpolating() && !skin_sw().no_skin && test_mode() != 5 && d.destination != 0 && d.size >= 1 &&
      d.size <= 65536 && d.size % 4 == 0 && mem::is_guest_range(d.destination, d.size)) {
    // If recording throws, for instance when memory runs out, the callback still hears of the
    // palette before the exception goes on.
    try {
      record_and_blend(d, index);
    } catch (...) {
      hand_over(d);
      throw;
    }
  }
  hand_over(d);
}

void hook_shape_matrix(GuestContext* ctx, u8* mem) {
  const u32 shape = ctx->gpr[3], slot = ctx->gpr[4], buffer = ctx->gpr[6];
  u32 flags = 0, destination = 0;
  bool known = false;
  // Twelve bytes from offset 4 cover the flags, the count at 9 and the pointer at 12.
  if (mem::is_guest_range(shape + 4, 12)) {
    flags = read32(shape + 4);
    const u32 n = read8(shape + 9);
    // Records take 20 bytes, n to a slot: slot 3 with n = 2 starts at offset 120. The sum is made
    // in 64 bits so that an overlarge address is rejected and does not wrap.
    const u64 record = static_cast<u64>(read32(shape + 12)) + static_cast<u64>(slot) * n * 20;
    if (record <= 0xFFFFFFFFull && mem::is_guest_range(static_cast<u32>(record), 8)) {
      destination = read32(static_cast<u32>(record)) + buffer * read32(static_cast<u32>(record) + 4);
      known = true;
    }
  }
  orig_shape_matrix(ctx, mem);
  note_matrix_call();
  const ShapeSwitches& sw = shape_sw();
  if (!known || !interpolating() || sw.no_shape || destination == 0 || test_mode() == 6) return;
  if (!mem::is_guest_range(destination, 48)) return;
  // Flag bit 1 marks a little-endian matrix. load and store hide the difference, so history and
  // blend_matrix see host-order words either way.
  const bool host_order = flags & 2;
  auto load = [&](u32 i) { return host_order ? read_le32(destination + 4 * i) : read32(destination + 4 * i); };
  auto store = [&](u32 i, u32 v) { host_order ? write_le32(destination + 4 * i, v) : write32(destination + 4 * i, v); };

  const u32 frame = frame_count.load();
  auto& shard = field_history[field_shard(shape)];
  std::lock_guard lock(shard.mutex);
  FieldHistory& r = find_field_history(shard.table, shape_key(shape, slot, buffer));
  advance_field_tick(r, tick_count.load(), 12, false);
  // Must come before the frame and values are replaced below, because it compares against the
  // earlier write. Logging stops after 40 reports.
  if (sw.multi_write && r.frame == frame && r.current_values.size() == 12) {
    bool equal = true;
    for (u32 i = 0; i < 12; ++i) equal = equal && load(i) == r.current_values[i];
    if (g_second_writes.fetch_add(1) < 40)
      log::write(1, {},
                 fmt::format("shape written again in frame {}: obj {:08X} slot {} buf {} dest {:08X} {} lr {:08X}", frame,
                             shape, slot, buffer, destination, equal ? "same" : "DIFFERENT", ctx->lr));
  }
  r.frame = frame;
  r.current_values.resize(12);
  for (u32 i = 0; i < 12; ++i) r.current_values[i] = load(i);
  const bool logging = sw.log.selects(frame);
  const u32* cur = r.current_values.data();
  if (should_blend() && r.previous_values.size() == 12) {
    const u32* prev = r.previous_values.data();
    const f32 dx = as_float(cur[3]) - as_float(prev[3]), dy = as_float(cur[7]) - as_float(prev[7]),
              dz = as_float(cur[11]) - as_float(prev[11]);
    // 90000 is 300 squared. A move of 200 in x and 100 in y gives 50000 and is blended; 300 or
    // more in one tick counts as a jump, and the game's matrix stays.
    if (dx * dx + dy * dy + dz * dz < 90000.0f) {
      u32 out[12];
      // The result can be ignored: on false, out equals cur and the store changes nothing.
      blend_matrix(prev, cur, out);
      for (u32 i = 0; i < 12; ++i) store(i, out[i]);
      if (logging)
        log::write(1, {},
                   fmt::format("shape frame {} {} obj {:08X} slot {} buf {} t {:.1f} {:.1f} {:.1f} (step {:.3f})", frame,
                               phase(), shape, slot, buffer, as_float(blend_float(prev[3], cur[3])),
                               as_float(blend_float(prev[7], cur[7])), as_float(blend_float(prev[11], cur[11])),
                               blend_step.load()));
    }
  } else if (logging) {
    log::write(1, {},
               fmt::format("shape frame {} {} obj {:08X} slot {} buf {} t {:.1f} {:.1f} {:.1f}", frame, phase(), shape,
                           slot, buffer, as_float(cur[3]), as_float(cur[7]), as_float(cur[11])));
  }
}
}  // namespace ks::fps60
