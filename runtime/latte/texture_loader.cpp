/*
 * Decodes guest texture slices into a scratch buffer for upload, and copies host pixels the other
 * way. Both directions build a loader context first, since it holds the level's size, address and
 * layout. A load picks the decoder, allocates the host texture on first use, decodes, refreshes
 * the stored hash and commits, then gives the scratch buffer back. Readback needs no decoder
 * because it copies texels unconverted for a short list of formats.
 */
#include "latte/texture_loader.h"

#include <algorithm>
#include <cstring>

#include "core/guest_memory.h"
#include "host/lib_support.h"
#include "latte/renderer.h"
#include "latte/texture.h"
#include "latte/texture_decoders.h"

namespace {
// Largest decoded slice the loader accepts; far above any console surface.
constexpr u64 kMaxSliceBytes = 1ull << 30;

// A level of size 0 counts as outside, so it is neither decoded nor written.
bool level_in_guest_memory(const LatteTextureLoaderContext& c) {
  return c.levelSize != 0 && ks::mem::is_guest_range(c.LevelGuestAddress(), c.levelSize);
}

void log_outside(u32 address, u32 size) {
  lib_bridge::log_formatted(0, "Texture data at 0x{:08x} ({} bytes) lies outside guest memory", address, size);
}
}  // namespace

void LatteTextureLoader_CommitSlice(LatteTexture* t, s32 slice, s32 mip, u32 width, u32 height, u32 depth,
                                    const u8* buffer, u32 size) {
  // With an overridden size or format the guest's pixels no longer describe the host texture, so
  // the slice is cleared and the buffer is ignored.
  if (t->sizeOverridden || t->formatOverridden)
    g_renderer->ClearTextureSliceToZero(t, slice, mip);
  else
    g_renderer->UploadTextureSlice(t, width, height, depth, buffer, slice, mip, size);
}

void LatteTextureLoader_LoadSlice(LatteTexture* t, s32 slice, s32 mip, u32 physAddress, u32 physMipAddress,
                                  u32 dim, u32 width, u32 height, u32 depth, u32 pitch, u32 tileMode, u32 swizzle) {
  LatteTextureLoaderContext c;
  c.Init(slice, mip, physAddress, physMipAddress, t->format, dim, width, height, depth, pitch, tileMode, swizzle);
  TextureDecoder* decoder = g_renderer->GetTextureDecoder(t->format, t->isDepth, dim, width, height);
  if (!t->backendMemoryAllocated) {
    t->AllocateOnHost();
    t->backendMemoryAllocated = 1;
    // Without a decoder the new host texture gets one clear of slice 0, mip 0, and later loads
    // return just below without touching it.
    if (!decoder) {
      if (t->isDepth)
        g_renderer->ClearTextureSliceDepth(t, 0, 0, true, t->hasStencil, 0.0f, 0);
      else
        g_renderer->ClearTextureSliceColor(t, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f);
      return;
    }
  }
  if (!decoder) return;
  c.unitCountX = decoder->UnitCountX(c);
  c.unitCountY = decoder->UnitCountY(c);
  // The product is formed in 64 bits so that large counts cannot wrap before the limit check.
  // Returning here comes before the scratch buffer is taken, so there is nothing to release.
  const u64 size = u64(u32(c.unitCountX)) * u64(u32(c.unitCountY)) * decoder->UnitSize();
  if (size == 0 || size > kMaxSliceBytes) return;
  u8* buffer = g_renderer->GetScratchBuffer(static_cast<u32>(size));
  if (!t->sizeOverridden && !t->formatOverridden) {
    if (level_in_guest_memory(c)) {
      decoder->DecodeSlice(c, buffer);
    } else {
      // Zeros are still uploaded, which gives the slice defined content. The flag limits the
      // message to one per texture.
      std::memset(buffer, 0, size);
      if (!t->outsideGuestMemoryLogged) log_outside(c.LevelGuestAddress(), c.levelSize);
      t->outsideGuestMemoryLogged = 1;
    }
  }
  // Mip 0 sets the range of the change check; another mip does so while the range is unset. The
  // forced update then makes the data just loaded the baseline, so the next check does not report
  // it as new.
  if (mip == 0 || (t->hashRangeStart == 0 && t->hashRangeEnd == 0)) {
    t->hashRangeStart = physAddress + c.levelOffset;
    t->hashRangeEnd = physAddress + c.levelSize;
    t->UpdateStoredHash(true);
  }
  LatteTextureLoader_CommitSlice(t, slice, mip, static_cast<u32>(c.width), static_cast<u32>(c.height), depth, buffer,
                                 static_cast<u32>(size));
  g_renderer->ReleaseScratchBuffer();
}

void LatteTexture::ComputeTexelAddressRange(s32 slice, s32 mip, u32& lowest, u32& highest) const {
  LatteTextureLoaderContext c;
  c.Init(slice, mip, physAddress, physMipAddress, format, dim, width, height, depth, pitch, tileMode, swizzle);
  const u32 base = c.LevelGuestAddress();
  const s32 w = c.width - 1, h = c.height - 1;
  // Tiling can place any corner lowest, so all four are compared. The results are the addresses
  // where units start; the last unit's own bytes lie beyond highest.
  const u32 corners[4] = {c.ElementOffset(0, 0), c.ElementOffset(w, 0), c.ElementOffset(0, h), c.ElementOffset(w, h)};
  lowest = base + *std::min_element(corners, corners + 4);
  highest = base + *std::max_element(corners, corners + 4);
}

void _writeReadbackTextureToMemory(const LatteReadbackSurface& s, u32 slice, u32 mip, const u8* pixels,
                                   u32 rowPitch) {
  LatteTextureLoaderContext c;
  c.Init(static_cast<s32>(slice), static_cast<s32>(mip), s.physAddress, s.physMipAddress, s.format, s.dim, s.width,
         s.height, s.depth, s.pitch, s.tileMode, s.swizzle);
  if (s.physAddress == 0) {
    lib_bridge::log_typed(0, "_writeReadbackTextureToMemory(): Texture has invalid address");
    return;
  }
  lib_bridge::log_formatted(3, "[TextureReadback-Write] PhysAddr {:08x} Res {}x{} Fmt {} Slice {} Mip {}",
                            s.physAddress, s.width, s.height, s.format, slice, mip);
  if (!level_in_guest_memory(c)) {
    static bool logged = false;
    if (!logged) log_outside(c.LevelGuestAddress(), c.levelSize);
    logged = true;
    return;
  }
  const s32 w = c.width, h = c.height;
  auto element = [&](s32 x, s32 y, u32 bytes) {
    // Rows of earlier slices come first, at the padded level height. With levelHeight 64, pitch
    // 128 and 4 bytes, texel (3, 2) of slice 1 is at ((64 + 2) * 128 + 3) * 4 = 33804.
    return c.data + ((size_t(c.levelHeight) * slice + y) * size_t(c.pitch) + x) * bytes;
  };
  auto per_texel = [&](u32 bytes, auto&& target) {
    for (s32 y = 0; y < h; ++y)
      for (s32 x = 0; x < w; ++x) std::memcpy(target(x, y), pixels + size_t(y) * rowPitch + size_t(x) * bytes, bytes);
  };
  if (s.tileMode == TM_LINEAR_ALIGNED) {
    switch (s.format) {
      case 0x005:
      case 0x007: per_texel(2, [&](s32 x, s32 y) { return element(x, y, 2); }); return;
      case 0x01F: per_texel(8, [&](s32 x, s32 y) { return element(x, y, 8); }); return;
      case 0x01A:
      case 0x41A:
        // Texels of a linear row are adjacent, so whole rows are copied; each side steps by its
        // own pitch.
        for (s32 y = 0; y < h; ++y) std::memcpy(element(0, y, 4), pixels + size_t(y) * rowPitch, size_t(w) * 4);
        return;
      case 0x122:
      case 0x322:
      case 0x823: per_texel(16, [&](s32 x, s32 y) { return c.LinearElementAddress(x, y); }); return;
      case 0x80E: per_texel(4, [&](s32 x, s32 y) { return c.LinearElementAddress(x, y); }); return;
      case 0x820: per_texel(8, [&](s32 x, s32 y) { return c.LinearElementAddress(x, y); }); return;
      default:
        lib_bridge::log_formatted(0, "Linear texture readback unsupported for format 0x{:04x}", s.format);
        return;
    }
  }
  // Here the upper format bits are ignored, so 0x01A and 0x41A take the same path. Neighbouring
  // texels need not be adjacent when tiled, hence one address per texel.
  const u32 hw = s.format & 0x3F;
  if (hw == 0x1A || hw == 0x0E) {
    per_texel(4, [&](s32 x, s32 y) { return c.ElementAddress(x, y); });
    return;
  }
  lib_bridge::log_formatted(0, "Texture readback unsupported format {:04x} for tileMode 0x{:02x}", s.format,
                            s.tileMode);
}
