// Change detection of a texture's guest data: a cheap sampled hash, computed at most once
// per frame per texture. Ranges outside committed guest memory hash to 0.
#include <bit>
#include <cstring>

#include "core/guest_memory.h"
#include "latte/frame_counter.h"
#include "latte/texture.h"
#include "latte/texture_binding.h"

namespace {
// Frame in which the special 1024 x 1024 x 83 texture last changed; 0 when unset.
u64 g_special_change_frame = 0;

inline u32 word_at(const u8* p) {
  u32 v;
  std::memcpy(&v, p, 4);
  return v;
}
inline u64 qword_at(const u8* p) {
  u64 v;
  std::memcpy(&v, p, 8);
  return v;
}
u32 current_frame() { return g_finished_frames.load(std::memory_order_relaxed); }

bool is_special(const LatteTexture& t) { return t.width == 1024 && t.height == 1024 && t.depth == 83; }

// Takes the first word of each whole block; rotating after each add makes the result depend on
// block order. A tail shorter than a block is left out: with size 100 and block 48 the words at 0
// and 48 count, the last 4 bytes do not.
u32 sampled_words(const u8* p, u32 size, u32 block) {
  if (size < block) return 0;
  u32 h = 0;
  for (u32 off = 0; off + block <= size; off += block) h = std::rotl(h + word_at(p + off), 3);
  return h;
}
}  // namespace

u32 LatteTexture_HashStrided(u32 address, u32 size, bool pairMode) {
  const u32 stride = (size / 8 / 37) * 8;
  // In pair mode the last sample can end past size, so the range check takes the larger of the
  // two. Size 296 gives stride 296 / 8 / 37 * 8 = 8, and the last pair ends at 36 * 8 + 16 = 304.
  const u32 readEnd = 36 * stride + (pairMode ? 16 : 8);
  if (!ks::mem::is_guest_range(address, std::max(size, readEnd))) return 0;
  const u8* base = ks::mem::host_ptr(address);
  auto v = [&](u32 k) {
    const u8* p = base + size_t(k) * stride;
    return pairMode ? qword_at(p) ^ qword_at(p + 8) : qword_at(p);
  };
  u64 h = v(0);
  for (u32 k = 1; k <= 36; ++k) h = std::rotl(h, 3) + v(k);
  const u64 r = std::rotl(h, 3);
  return static_cast<u32>(r) ^ static_cast<u32>(r >> 32);
}

u32 LatteTexture::ComputeDataHash() const {
  if (hashRangeEnd == hashRangeStart) return 0;
  const u32 size = hashRangeEnd - hashRangeStart;
  const u32 hw = format & 0x3F;
  // Format 0x816 is judged by four words. An 8 x 8 x 8 texture in tile mode 3 has them 0x100 bytes
  // apart, which makes the span 0x300 + 4.
  if (format == 0x816) {
    const bool spread = tileMode == 3 && width == 8 && height == 8 && depth == 8;
    const u32 span = spread ? 0x304 : 16;
    if (!ks::mem::is_guest_range(hashRangeStart, span)) return 0;
    const u8* p = ks::mem::host_ptr(hashRangeStart);
    if (spread) return word_at(p) ^ word_at(p + 0x100) ^ word_at(p + 0x200) ^ word_at(p + 0x300);
    return word_at(p) ^ word_at(p + 4) ^ word_at(p + 8) ^ word_at(p + 12);
  }
  const bool bc = hw >= 0x31 && hw <= 0x35;
  if (bc || thoroughHash) {
    if (size > 255) {
      const bool pair = format == 0x032 || format == 0x033 || format == 0x432 || format == 0x433;
      return LatteTexture_HashStrided(hashRangeStart, size, pair);
    }
    if (size < 4 || !ks::mem::is_guest_range(hashRangeStart, size)) return 0;
    return sampled_words(ks::mem::host_ptr(hashRangeStart), size, 4);
  }
  if (!ks::mem::is_guest_range(hashRangeStart, size)) return 0;
  const u8* p = ks::mem::host_ptr(hashRangeStart);
  const u64 texels = u64(u32(width)) * u64(u32(height));
  if (texels <= 490000) return sampled_words(p, size, 16);
  if (texels <= 1440000) return sampled_words(p, size, 48);
  // The portable form of the large-texture sample: one 64-bit word of every 256 bytes.
  if (size < 256) return 0;
  u64 h = 0;
  for (u32 off = 0; off + 256 <= size; off += 256) h = std::rotl(h + qword_at(p + off), 3);
  return static_cast<u32>(h >> 32) + static_cast<u32>(h);
}

bool LatteTexture::HasGuestDataChanged(bool force) {
  const u32 frame = current_frame();
  if (!force && lastHashCheckFrame == frame) return false;
  lastHashCheckFrame = frame;
  // Unforced checks of 1280-wide textures report no change without hashing, except in formats
  // 0x001 and 0x033. The frame stamp is already taken by then.
  if (width == 1280 && !force && format != 0x001 && format != 0x033) return false;
  const u32 h = ComputeDataHash();
  if (h == storedHash) {
    // A change of the special texture is reported twice: when the hash moves, and at the first
    // later-frame check that finds it steady. A change in frame 10 with equal data in 11 gives
    // true in both.
    if (is_special(*this) && g_special_change_frame != 0 && g_special_change_frame < frame) {
      g_special_change_frame = 0;
      return true;
    }
    return false;
  }
  storedHash = h;
  if (is_special(*this)) g_special_change_frame = frame;
  return true;
}

void LatteTexture::UpdateStoredHash(bool force) {
  if (!force && lastHashCheckFrame == current_frame()) return;
  lastHashCheckFrame = current_frame();
  // The result is dropped: the current guest data simply becomes the baseline for later checks.
  HasGuestDataChanged(true);
}
