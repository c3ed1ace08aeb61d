// The remote players' colours on copies of the local tunic and ship textures: block-compressed
// copies in a guest-memory pool whose green (tunic) or red (ship) endpoints take the colour
// slot's hue.
#pragma once
#include "base/types.h"

namespace ks::rr {
struct TexturePool {
  u32 base = 0;    // guest address, 0 until reserved
  u32 cursor = 0;  // bytes in use
};
inline constexpr u32 kTexturePoolBytes = 0x1800000;
// Under the remote-player mutex.
TexturePool& texture_pool();

// With word 3 = 0 (no mip chain) the copy has none either: mip_out is 0 and counts as present.
bool recolor_texture(const u32 resource[7], u32 slot, u32& base_out, u32& mip_out, bool ship);
u32 recolor_copy(u32 source, u32 length, f32 hue, bool bc1);
void recolor_block(u8 block[8], f32 hue, bool bc1);
u16 recolor_rgb565(u16 colour, f32 hue);
void rgb_to_hsv(f32 r, f32 g, f32 b, f32& h, f32& s, f32& v);
void hsv_to_rgb(f32 h, f32 s, f32 v, f32& r, f32& g, f32& b);
// Tests: forget every recolour.
void reset_recolor_cache();
}  // namespace ks::rr
