/*
 * Makes recoloured copies of BC1 and BC3 textures in a guest-memory pool and remembers them, so a
 * texture whose hash is unchanged is not converted again for the same colour. recolor_texture
 * decodes the descriptor words and consults the cache; on a miss recolor_copy duplicates the bytes
 * and recolor_block rewrites the colour blocks, passing both endpoints through recolor_rgb565. The
 * ship or tunic choice and the changed-block count travel in file-level variables, so calls must
 * not overlap.
 */
#include "online/recolor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "core/guest_memory.h"
#include "core/log.h"

namespace ks::rr {
namespace {
// Target hues in degrees, indexed by slot & 7; a negative entry makes recolor_texture answer
// false.
constexpr s32 kTunicHue[8] = {-1, 0, 222, 282, 30, 185, 320, 52};
constexpr s32 kShipHue[8] = {130, -1, 222, 282, 48, 185, 320, 95};
constexpr u32 kMaxCopy = 4 * 1024 * 1024;

bool g_ship = false;
u32 g_changed = 0;

// What a recolour was made from, so a new texture at an old address is recoloured again.
struct CacheEntry {
  u32 copy = 0;
  u32 size = 0;
  u64 source_hash = 0;
};
std::unordered_map<u64, CacheEntry>& cache() {
  static std::unordered_map<u64, CacheEntry> c;
  return c;
}

bool readable(u32 address, u32 length) { return mem::guest_base && address && mem::is_guest_range(address, length); }

// Covers at most the first 4096 bytes, which bounds the cost of the check made on each lookup.
u64 source_hash(u32 address, u32 length) {
  u64 h = 0xCBF29CE484222325ull;
  const u8* p = mem::host_ptr(address);
  for (u32 i = 0; i < std::min<u32>(length, 4096); ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}

u16 rd16(const u8* p) { return static_cast<u16>(p[0] | p[1] << 8); }
void wr16(u8* p, u16 v) {
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
}
u32 rd32(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }
void wr32(u8* p, u32 v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}
}  // namespace

TexturePool& texture_pool() {
  static TexturePool pool;
  return pool;
}

void reset_recolor_cache() { cache().clear(); }

void rgb_to_hsv(f32 r, f32 g, f32 b, f32& h, f32& s, f32& v) {
  v = std::max({r, g, b});
  const f32 d = v - std::min({r, g, b});
  s = v > 0 ? d / v : 0;
  if (d <= 0) {
    h = 0;
  } else if (r == v) {
    // Negative when blue exceeds green: (1, 0, 0.5) gives -30, which the final adjustment turns
    // into 330.
    h = 60 * std::fmod((g - b) / d, 6.0f);
  } else if (g == v) {
    h = 60 * ((b - r) / d + 2);
  } else {
    h = 60 * ((r - g) / d + 4);
  }
  if (h < 0) h += 360;
}

// h must not be negative, since it picks the row of t; 360 wraps to row 0.
void hsv_to_rgb(f32 h, f32 s, f32 v, f32& r, f32& g, f32& b) {
  const f32 C = v * s;
  const f32 X = C * (1 - std::fabs(std::fmod(h / 60, 2.0f) - 1));
  const f32 m = v - C;
  const int sector = static_cast<int>(h / 60) % 6;
  const f32 t[6][3] = {{C, X, 0}, {X, C, 0}, {0, C, X}, {0, X, C}, {X, 0, C}, {C, 0, X}};
  r = t[sector][0] + m;
  g = t[sector][1] + m;
  b = t[sector][2] + m;
}

u16 recolor_rgb565(u16 colour, f32 hue) {
  f32 h, s, v;
  rgb_to_hsv((colour >> 11) / 31.0f, ((colour >> 5) & 63) / 63.0f, (colour & 31) / 31.0f, h, s, v);
  f32 offset;
  if (g_ship) {
    // Red straddles 0, so 350 becomes -10 and falls inside the window of -25 to 20.
    if (h > 180) h -= 360;
    if (h < -25 || h > 20 || s < 0.35f || v < 0.08f) return colour;
    offset = h;
  } else {
    if (h < 65 || h > 165 || s < 0.2f || v < 0.08f) return colour;
    offset = h - 105;
  }
  // Half the distance from the source centre survives. Tunic hue 125 with target 222 has offset
  // 20, so 10 + 222 + 360 = 592 wraps to 232. The added 360 keeps the sum positive for negative
  // offsets.
  const f32 nh = std::fmod(offset * 0.5f + hue + 360, 360.0f);
  f32 r, g, b;
  hsv_to_rgb(nh, std::min(s * 1.05f, 1.0f), v, r, g, b);
  const u16 R = static_cast<u16>(std::lround(31 * r)), G = static_cast<u16>(std::lround(63 * g)),
            B = static_cast<u16>(std::lround(31 * b));
  return static_cast<u16>(R << 11 | G << 5 | B);
}

// In BC1 the endpoint order selects the mode: c0 > c1 means four colours, otherwise three plus
// transparent. Recolouring can reverse the order, so the endpoints are then swapped back and the
// indices remapped to match.
void recolor_block(u8 block[8], f32 hue, bool bc1) {
  const u16 c0 = rd16(block), c1 = rd16(block + 2);
  u16 e0 = recolor_rgb565(c0, hue), e1 = recolor_rgb565(c1, hue);
  if (e0 == c0 && e1 == c1) return;
  const bool four = c0 > c1;
  // Equal endpoints would leave four-colour mode; flipping the lowest blue bit keeps them apart.
  if (e0 == e1 && (four || !bc1)) e0 ^= 1;
  u32 indices = rd32(block + 4);
  if (!bc1) {
    if (e0 > e1) {
      wr16(block, e0), wr16(block + 2, e1);
    } else {
      wr16(block, e1), wr16(block + 2, e0);
      wr32(block + 4, indices ^ 0x55555555u);
    }
    return;
  }
  if ((e0 > e1) == four) {
    wr16(block, e0), wr16(block + 2, e1);
    return;
  }
  wr16(block, e1), wr16(block + 2, e0);
  u32 out = 0;
  for (int i = 0; i < 16; ++i) {
    u32 v = (indices >> (2 * i)) & 3;
    // In three-colour mode index 2 is the midpoint and 3 is transparent, so only 0 and 1 trade
    // places.
    if (v <= 1 || four) v ^= 1;
    out |= v << (2 * i);
  }
  wr32(block + 4, out);
}

u32 recolor_copy(u32 source, u32 length, f32 hue, bool bc1) {
  TexturePool& pool = texture_pool();
  if (!pool.base || !readable(source, length)) return 0;
  // The copy keeps the source's low 16 bits, given a pool base aligned to 64 KB: cursor 0x12345
  // and a source ending in 0x2300 give offset 0x22300.
  const u64 start = (u64{pool.cursor} + 0xFFFF) & ~u64{0xFFFF};
  const u64 end = start + source % 0x10000 + length;
  if (end > kTexturePoolBytes) return 0;
  pool.cursor = static_cast<u32>(end);
  const u32 copy = pool.base + static_cast<u32>(start) + source % 0x10000;
  std::memmove(mem::host_ptr(copy), mem::host_ptr(source), length);
  g_changed = 0;
  // A BC3 block holds 8 bytes of alpha before its colour half; the alpha stays as copied.
  const u32 step = bc1 ? 8 : 16, colour = bc1 ? 0 : 8;
  for (u32 at = 0; at + step <= length; at += step) {
    u8* block = mem::host_ptr(copy + at + colour);
    u8 before[8];
    std::memcpy(before, block, 8);
    recolor_block(block, hue, bc1);
    if (std::memcmp(before, block, 8) != 0) ++g_changed;
  }
  return copy;
}

bool recolor_texture(const u32 resource[7], u32 slot, u32& base_out, u32& mip_out, bool ship) {
  g_ship = ship;
  const s32 hue = (ship ? kShipHue : kTunicHue)[slot & 7];
  const u32 base = resource[2] << 8, mip = resource[3] << 8;
  const bool bc1 = (resource[1] >> 26) == 0x31;
  const u64 key = u64{base} << 8 | (ship ? 0x40 : 0) | (slot & 7);
  const u32 width = (resource[0] >> 19) + 1, height = (resource[1] & 0x1FFF) + 1;
  const u32 pitch = (resource[0] >> 8) & 0x7FF;
  // Pitch counts 8 texels, or two blocks: pitch 63 and height 256 in BC3 give 64 * 2 * 64 * 16 =
  // 131072 bytes.
  u64 size = mip > base ? u64{mip} - base : u64{pitch + 1} * 2 * ((height + 3) / 4) * (bc1 ? 8 : 16);
  const u32 length = static_cast<u32>(std::min<u64>(size, kMaxCopy));
  if (hue < 0 || !readable(base, length)) return false;
  const u64 hash = source_hash(base, length);
  auto& c = cache();
  if (auto it = c.find(key); it != c.end() && it->second.size == length && it->second.source_hash == hash) {
    // A remembered copy of 0 means an earlier attempt gave nothing usable, so it is not repeated
    // while the source is unchanged.
    if (!it->second.copy) return false;
    base_out = it->second.copy;
    mip_out = c[key | 0x80].copy;
    return true;
  }
  TexturePool& pool = texture_pool();
  const u32 saved = pool.cursor;
  const u32 m = recolor_copy(base, length, static_cast<f32>(hue), bc1);
  // Must be read before the mip copy, which resets g_changed.
  const u32 changed = m ? g_changed : 0;
  if (m && changed == 0) {
    // Nothing matched the hue window, so the pool space is handed back.
    pool.cursor = saved;
    c[key] = {0, length, hash};
    return false;
  }
  // No mip chain (word 3 = 0): the copy has none either, and address 0 is never read.
  const bool no_mip = mip == 0;
  const u32 o = no_mip ? 0 : mip == base ? m : m == 0 ? 0 : recolor_copy(mip, length, static_cast<f32>(hue), bc1);
  const bool ok = m && (o || no_mip);
  c[key] = {ok ? m : 0, length, hash};
  c[key | 0x80] = {o, length, hash};
  log::info("mp: {} color {} for texture {:08X} ({}x{} {}, {} blocks of {} recolored): {} at {:08X} mip {:08X}",
            ship ? "ship" : "tunic", slot, base, width, height, bc1 ? "BC1" : "BC3", changed, length / (bc1 ? 8 : 16),
            ok ? "ok" : "failed (pool full)", m, o);
  if (!ok) return false;
  base_out = m;
  mip_out = o;
  return true;
}
}  // namespace ks::rr
