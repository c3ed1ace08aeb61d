/*
 * Carries out surface copies and the other deferred GPU commands. The command processor's hook
 * calls DeferredGpuQueue_Process, which hands each queued record to execute; that starts a copy, a
 * texture readback or a shader removal. A copy first looks for the source in the texture cache. If
 * it is there, the pixels go to a destination texture, or straight to guest memory for a
 * linear-special destination; otherwise LatteSurfaceCopy_CopyInMemory moves the elements between
 * guest addresses. Ranges that this code itself writes or reads in guest memory are checked before
 * host pointers are taken.
 */
#include "latte/surface_copy.h"

#include <algorithm>

#include "core/guest_memory.h"
#include "gx2/surface_copy.h"
#include "gx2/surface_layout.h"
#include "gx2/surface_tiling.h"
#include "host/lib_support.h"
#include "latte/command_processor.h"
#include "latte/readback.h"
#include "latte/renderer.h"
#include "latte/texture.h"
#include "latte/texture_view.h"

namespace {
// Bytes the element block [0, width) x [0, height) of one slice can touch: up to the end of
// the slice's padded level, through the last slice for thick layouts.
// A tiled layout of unpadded sizes can still reach into its last macro tile, so the span is
// at least the padded layout's size.
u64 region_span(const LatteSurfaceCopyDesc& d, u32 bits) {
  // The layout helpers get mode 0 in place of linear special, for the thickness as well as the
  // level size.
  const u32 tileMode = d.tileMode == TM_LINEAR_SPECIAL ? 0 : d.tileMode;
  const u32 thickness = LatteTiling_Thickness(tileMode);
  const u64 sliceBytes = u64(d.pitch) * d.height * bits / 8;
  // Slices are counted in whole groups of the tile thickness. With thickness 4, slice 5 gives (5 /
  // 4 + 1) * 4 = 8 slices, so the span reaches the end of the second group.
  const u64 span = sliceBytes * ((d.slice / thickness + 1) * thickness);
  LatteTiling_SurfaceInfo info;
  LatteTiling_ComputeSurfaceLevelInfo(d.format, d.pitch, d.height, d.slice + 1, d.slice ? 5 : 1, tileMode, 0, 0, info,
                                      false, false);
  return std::max(span, info.surfSize);
}

// The flag lasts for the whole run, so a copy that is skipped again and again prints one line,
// with the address of the first case only.
void log_outside_once(u32 address) {
  static bool logged = false;
  if (logged) return;
  logged = true;
  lib_bridge::log_formatted(0, "Surface copy at 0x{:08x} lies outside guest memory; skipped", address);
}

void (*g_remove_shader)(u64, u64, u32) = nullptr;

void execute(const DeferredGpuCommand& c) {
  switch (c.kind) {
    case 3: LatteSurfaceCopy_Execute(c.copy.source, c.copy.destination, c.copy.rect); break;
    case 1: {
      const u32* v = c.readback;
      LatteTextureView* view = LatteTexCache_GetSliceView(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9],
                                                          v[10], v[11] != 0);
      if (!view) {
        lib_bridge::log_typed(0, "Texture not found for readback");
        break;
      }
      // Refreshing comes before the readback starts, so that what is read is the refreshed image.
      view->baseTexture->RefreshData();
      LatteReadback_Initiate(view);
      LatteReadback_Update(true);
      break;
    }
    case 2:
      if (g_remove_shader) g_remove_shader(c.shader.baseHash, c.shader.auxHash, c.shader.shaderType);
      break;
    default: break;
  }
}
}  // namespace

void LatteSurfaceCopy_CopyInMemory(const LatteSurfaceCopyDesc& src, const LatteSurfaceCopyDesc& dst,
                                   const LatteSurfaceCopyRect& rect) {
  u32 width = rect.width, height = rect.height;
  // Sizes from here on are in elements. A compressed element is a block of 4x4 texels, rounded up
  // so that a partial block is still copied: a width of 10 gives (10 + 3) / 4 = 3 blocks.
  if (LatteTexture_IsCompressedFormat(dst.format)) {
    width = (width + 3) / 4;
    height = (height + 3) / 4;
  }
  const u32 bits = LatteTexture_FormatBitsPerElement(dst.format);
  if (bits == 0 || width == 0 || height == 0) return;
  if (src.tileMode > TM_LINEAR_SPECIAL || dst.tileMode > TM_LINEAR_SPECIAL || src.pitch == 0 || dst.pitch == 0) {
    lib_bridge::log_formatted(0, "Surface copy with tile modes {} and {} skipped", src.tileMode, dst.tileMode);
    return;
  }
  const u64 srcSpan = region_span(src, bits), dstSpan = region_span(dst, bits);
  // Both spans are tested as 64-bit values before they are narrowed to u32; a span over 4 GiB
  // would otherwise wrap and could pass the range check as a small one. The rectangle must also
  // fit each surface's pitch and height, which are compared in elements.
  if (srcSpan > 0xFFFFFFFFu || dstSpan > 0xFFFFFFFFu || !ks::mem::is_guest_range(src.address, u32(srcSpan)) ||
      !ks::mem::is_guest_range(dst.address, u32(dstSpan)) || width > src.pitch || width > dst.pitch ||
      height > src.height || height > dst.height) {
    log_outside_once(ks::mem::is_guest_range(src.address, u32(std::min<u64>(srcSpan, 0xFFFFFFFF))) ? dst.address
                                                                                                 : src.address);
    return;
  }
  GX2::CopySurfaceRegion(ks::mem::host_ptr(src.address), src.height, src.pitch, 1, src.slice, src.swizzle,
                         src.tileMode, ks::mem::host_ptr(dst.address), dst.height, dst.pitch, 1, dst.slice,
                         dst.swizzle, dst.tileMode, width, height, bits);
}

void LatteSurfaceCopy_Execute(const LatteSurfaceCopyDesc& src, const LatteSurfaceCopyDesc& dst,
                              const LatteSurfaceCopyRect& rect) {
  if (src.tileMode == TM_LINEAR_SPECIAL) {
    LatteSurfaceCopy_CopyInMemory(src, dst, rect);
    return;
  }
  // The requested size runs to the far edge of the rectangle, x + width by y + height, and not
  // just its extent.
  LatteTextureView* sv = LatteTexCache_GetSliceView(src.address, 0, src.format, src.tileMode & 0xF,
                                                    rect.x + rect.width, rect.y + rect.height, 1, src.pitch,
                                                    src.swizzle, src.slice, 0, false);
  if (!sv) {
    LatteSurfaceCopy_CopyInMemory(src, dst, rect);
    return;
  }
  LatteTexture* st = sv->baseTexture;
  st->RefreshData();
  // An alias may hold newer pixels than this texture, so they are pulled in before the texture
  // serves as the source.
  if (st->aliasSyncPending) {
    st->UpdateFromRelations();
    st->aliasSyncPending = 0;
  }
  if (dst.tileMode == TM_LINEAR_SPECIAL) {
    const u32 b = LatteTiling_FormatBits[sv->format & 0x3F] / 8;
    // The last row ends at the rectangle's width and not at the pitch. With height 4, pitch 64,
    // width 16 and 4 bytes per element, the span is (3 * 64 + 16) * 4 = 832 bytes.
    const u64 span = (u64(rect.height ? rect.height - 1 : 0) * dst.pitch + rect.width) * b;
    if (span > 0xFFFFFFFFu || !ks::mem::is_guest_range(dst.address, u32(span)) || rect.width > dst.pitch) {
      log_outside_once(dst.address);
      return;
    }
    LatteReadback_ReadViewNow(sv, ks::mem::host_ptr(dst.address), rect.width, rect.height, dst.pitch);
    return;
  }
  const s32 w = static_cast<s32>(rect.x + rect.width), h = static_cast<s32>(rect.y + rect.height);
  LatteTextureView* dv = LatteTexCache_FindViewAtLeastSize(dst.address, w, h, dst.pitch, 0,
                                                           static_cast<s32>(dst.slice), dst.format);
  if (!dv) {
    // Pitch and height of a compressed surface are in blocks, while the new texture is sized in
    // texels: a pitch of 64 becomes 256.
    const s32 scale = LatteTexture_IsCompressedFormat(dst.format) ? 4 : 1;
    u32 dim = dst.dim;
    if (dim == LATTE_DIM_CUBEMAP) dim = dst.slice == 0 ? LATTE_DIM_2D : LATTE_DIM_2D_ARRAY;
    const u32 viewDim = (dst.dim == 6 || dst.dim == 7) ? LATTE_DIM_2D_MSAA : LATTE_DIM_2D;
    // The depth is slice + 1, the smallest that contains the destination slice; the view covers
    // that slice alone.
    dv = LatteTexture_CreateMapping(dst.address, 0, static_cast<s32>(dst.pitch) * scale,
                                    static_cast<s32>(dst.height) * scale, static_cast<s32>(dst.slice) + 1, dst.pitch,
                                    dst.tileMode & 0xF, dst.swizzle, 0, 1, static_cast<s32>(dst.slice), 1, dst.format,
                                    dim, viewDim, false, true);
    if (!dv) return;
  }
  LatteTexture* dt = dv->baseTexture;
  dt->MarkUsed();
  st->MarkUsed();
  if (st->HasSameScale(*dt)) {
    s32 cw = static_cast<s32>(rect.width), ch = static_cast<s32>(rect.height);
    // The rectangle is in guest pixels, so it must be scaled up or down when a texture rule has
    // changed the host size.
    st->ScaleToEffectiveSize(cw, ch, 0);
    // Depth and colour images cannot be exchanged by the plain image copy, so a mixed pair goes
    // through a draw.
    if (st->isDepth == dt->isDepth)
      g_renderer->CopyTexture(st, sv->firstMip, 0, 0, sv->firstSlice, dt, dv->firstMip, 0, 0, dv->firstSlice, cw, ch,
                              1);
    else
      g_renderer->surfaceCopy_copySurfaceViaDrawcall(st, sv->firstMip, sv->firstSlice, dt, dv->firstMip,
                                                     dv->firstSlice, cw, ch);
    // A fresh stamp makes this slice newer than its aliases and overlapping records, which is how
    // they learn that their contents are old.
    if (dt->baseView) dt->baseView->MarkSliceMipUpdated(dv->firstSlice, dv->firstMip, LatteTexture_NextUpdateStamp());
  }
  dt->UpdateStoredHash(false);
  dt->lastGpuWriteStamp = LatteTexture_NextUpdateStamp();
  LatteTexture_SetUpdatedOnGPU(dt);
  // The result is also requested back for guest memory when a tiled source went to a linear
  // destination, or when the destination is an 8x8 texture of tile mode 2.
  if ((dt->tileMode <= 1 && st->tileMode >= 2) || (dt->width == 8 && dt->height == 8 && dt->tileMode == 2))
    LatteReadback_RequestView(dv);
}

void DeferredGpuQueue_Process() {
  if (DeferredGpuQueue_Count() == 0) return;
  DeferredGpuCommand c;
  // The record is copied out, run, and only then popped, so it still counts as queued while it
  // executes.
  while (DeferredGpuQueue_Front(c)) {
    execute(c);
    DeferredGpuQueue_PopFront();
  }
}

void DeferredGpuQueue_SetShaderRemovalHook(void (*remove)(u64, u64, u32)) { g_remove_shader = remove; }

void LatteSurfaceCopy_InstallHooks() { LatteCommands_SetDeferredQueueHook(DeferredGpuQueue_Process); }
