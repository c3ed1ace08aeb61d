/*
 * Copies one slice of one mip level between guest surfaces. The guest handlers decode their
 * arguments, filter out cases that need no copy and call CopySurface once per slice. CopySurface
 * checks that both levels match in size and element width, then either writes a copy packet for
 * the GPU thread or, when a linear-special surface takes part, pushes the copy to the deferred
 * queue and waits for it. CopySurfaceRegion stands apart from that path: it moves elements
 * directly between two host memory blocks, finding each position through the tiling address
 * functions.
 */
#include "gx2/surface_copy.h"

#include <cstring>

#include "bridge/trampolines.h"
#include "gx2/arguments.h"
#include "gx2/command_buffer.h"
#include "gx2/deferred_queue.h"
#include "gx2/pm4.h"
#include "gx2/surface_layout.h"
#include "gx2/surface_size.h"
#include "gx2/surface_tiling.h"
#include "host/lib_support.h"

namespace {
namespace op = LattePM4Opcodes;

// Level 1 starts at mipPtr itself and later levels add an offset to it, so mip 3 reads
// mipOffset[2]. The index stops at 12, which bounds the read for a larger mip.
u32 level_address(const GX2Surface& s, u32 mip) {
  if (mip == 0) return s.imagePtr;
  if (mip == 1) return s.mipPtr;
  return s.mipPtr + s.mipOffset[std::min<u32>(mip - 1, 12)];
}

// Gives an element's byte offset from its level's base. Modes 0 and 1 are linear, 2 and 3 micro
// tiled, and the rest macro tiled. Only the macro branch uses the swizzle: 0x500 passes 1 from bit
// 8 and 2 from bits 9 and 10.
u32 element_offset(u32 x, u32 y, u32 slice, u32 bpp, u32 pitch, u32 height, u32 depth, u32 swizzle, u32 tileMode) {
  if (tileMode <= 1) return LatteTiling_LinearElementAddress(x, y, slice, 0, bpp, pitch, height, depth);
  if (tileMode <= 3) return LatteTiling_MicroTiledElementAddress(x, y, slice, bpp, pitch, height, tileMode, false);
  return LatteTiling_MacroTiledElementAddress(x, y, slice, 0, bpp, pitch, height, 1, tileMode, false,
                                              (swizzle >> 8) & 1, (swizzle >> 9) & 3);
}

void log_surface(const char* label, const GX2Surface& s, u32 mip, u32 slice) {
  lib_bridge::log_formatted(3,
                            "{}: imagePtr=0x{:08x} mipPtr=0x{:08x} swizzle=0x{:06x} width={} height={} depth={} "
                            "pitch=0x{:x} tilemode=0x{:x} format=0x{:x} mip={} slice={}",
                            label, u32(s.imagePtr), u32(s.mipPtr), u32(s.swizzle), u32(s.width), u32(s.height),
                            u32(s.depth), u32(s.pitch), u32(s.tileMode), u32(s.format), mip, slice);
}

// Guest address 0 becomes a null pointer, which the handlers test before they touch a surface.
const GX2Surface* surface(u32 address) { return address ? ks::mem::guest_ptr<const GX2Surface>(address) : nullptr; }

// The guest gets 0 back even when a surface is null and nothing was copied.
void handler_CopySurface(BridgeCpuState* s) {
  const GX2Surface* src = surface(s->gpr[3]);
  const GX2Surface* dst = surface(s->gpr[6]);
  if (src && dst) GX2::CopySurface(src, s->gpr[4], s->gpr[5], dst, s->gpr[7], s->gpr[8]);
  lib_bridge::set_return(s, 0);
  lib_bridge::return_to_lr(s);
}

void handler_CopySurfaceEx(BridgeCpuState* s) {
  // Nine arguments are one more than the integer argument registers of the PowerPC calling
  // convention, so they go through read_arg_u32. The counter n carries the position from call to
  // call, which makes the order of these declarations matter.
  int n = 0;
  const u32 srcAddress = lib_bridge::read_arg_u32(s, n), srcMip = lib_bridge::read_arg_u32(s, n),
            srcSlice = lib_bridge::read_arg_u32(s, n), dstAddress = lib_bridge::read_arg_u32(s, n),
            dstMip = lib_bridge::read_arg_u32(s, n), dstSlice = lib_bridge::read_arg_u32(s, n),
            count = lib_bridge::read_arg_u32(s, n), rects = lib_bridge::read_arg_u32(s, n),
            points = lib_bridge::read_arg_u32(s, n);
  lib_bridge::log_formatted(3, "GX2CopySurfaceEx(0x{:08x},{},{},0x{:08x},{},{},{},0x{:08x},0x{:08x})", srcAddress,
                            srcMip, srcSlice, dstAddress, dstMip, dstSlice, count, rects, points);
  const GX2Surface* src = surface(srcAddress);
  const GX2Surface* dst = surface(dstAddress);
  // Rectangles are 16 bytes each: left, top, right, bottom, big-endian. A null list skips the
  // loop, and the first entry outside guest memory ends it, leaving copies already issued in
  // place.
  for (u32 i = 0; i < count && rects; ++i) {
    const u32 r = rects + 16 * i;
    if (!ks::mem::is_guest_range(r, 16)) break;
    const u32 left = ks::mem::load_be<u32>(ks::mem::host_ptr(r)), top = ks::mem::load_be<u32>(ks::mem::host_ptr(r + 4));
    const u32 right = ks::mem::load_be<u32>(ks::mem::host_ptr(r + 8)),
              bottom = ks::mem::load_be<u32>(ks::mem::host_ptr(r + 12));
    lib_bridge::log_formatted(0, "rect left-top: {}/{} size: {}/{}", left, top, right - left, bottom - top);
    // Right and bottom are exclusive, so for a 1280x720 source the rectangle 0, 0, 1280, 720
    // triggers the copy. The comparison uses the level 0 size, whatever srcMip is.
    if (src && dst && left == 0 && top == 0 && right == src->width && bottom == src->height)
      GX2::CopySurface(src, srcMip, srcSlice, dst, dstMip, dstSlice);
  }
  lib_bridge::set_return(s, 0);
  lib_bridge::return_to_lr(s);
}

// The view fields of a colour or depth buffer record follow its surface.
u32 view_field(u32 record, u32 index) { return ks::mem::load_be<u32>(ks::mem::host_ptr(record + 116 + 4 * index)); }

// The record's address also serves as its surface's address, because the surface comes first in
// it. The view fields supply the source mip and slice, and they are read only after the null test,
// so address 0 is not dereferenced.
void handler_ResolveAAColorBuffer(BridgeCpuState* s) {
  const GX2Surface* src = surface(s->gpr[3]);
  const GX2Surface* dst = surface(s->gpr[4]);
  const u32 dstMip = s->gpr[5], dstSlice = s->gpr[6];
  if (src && dst) {
    const u32 viewMip = view_field(s->gpr[3], 0), firstSlice = view_field(s->gpr[3], 1);
    // The copy needs equal level 0 sizes, equal sizes of the two chosen levels and the same low
    // six format bits. Otherwise the call returns without copying.
    const bool same = dst->width == src->width && dst->height == src->height &&
                      std::max<u32>(1, dst->width >> dstMip) == std::max<u32>(1, src->width >> viewMip) &&
                      std::max<u32>(1, dst->height >> dstMip) == std::max<u32>(1, src->height >> viewMip) &&
                      (dst->format & 0x3F) == (src->format & 0x3F);
    if (same) GX2::CopySurface(src, viewMip, firstSlice, dst, dstMip, dstSlice);
  }
  lib_bridge::set_return(s, 0);
  lib_bridge::return_to_lr(s);
}

void handler_ConvertDepthBufferToTextureSurface(BridgeCpuState* s) {
  const u32 depthAddress = s->gpr[3], dstAddress = s->gpr[4], dstMip = s->gpr[5], dstSlice = s->gpr[6];
  lib_bridge::log_formatted(3, "GX2ConvertDepthBufferToTextureSurface(0x{:x}, 0x{:x}, {}, {})", depthAddress,
                            dstAddress, dstMip, dstSlice);
  const GX2Surface* src = surface(depthAddress);
  const GX2Surface* dst = surface(dstAddress);
  // Surfaces with the same image address already share their memory, so there is nothing to move.
  if (src && dst && src->imagePtr != dst->imagePtr) {
    const u32 viewMip = view_field(depthAddress, 0), firstSlice = view_field(depthAddress, 1);
    // A slice count of 0 still copies one slice. With first slice 2, count 3 and dstSlice 0,
    // slices 2, 3 and 4 go to 0, 1 and 2.
    const u32 count = std::max<u32>(1, view_field(depthAddress, 2));
    for (u32 i = 0; i < count; ++i) GX2::CopySurface(src, viewMip, firstSlice + i, dst, dstMip, dstSlice + i);
  }
  lib_bridge::set_return(s, 0);
  lib_bridge::return_to_lr(s);
}
}  // namespace

namespace GX2 {
void CopySurface(const GX2Surface* src, u32 srcMip, u32 srcSlice, const GX2Surface* dst, u32 dstMip, u32 dstSlice) {
  // A shift by 32 or more is undefined, so the mip is limited to 31 here. Sizes stop at 1: a width
  // of 5 at mip 3 gives 1.
  const u32 width = std::max<u32>(1, src->width >> std::min<u32>(srcMip, 31));
  const u32 height = std::max<u32>(1, src->height >> std::min<u32>(srcMip, 31));
  if (width != std::max<u32>(1, dst->width >> std::min<u32>(dstMip, 31)) ||
      height != std::max<u32>(1, dst->height >> std::min<u32>(dstMip, 31))) {
    lib_bridge::log_formatted(0, "GX2CopySurface: Mismatching mip resolution");
    return;
  }
  const LatteTiling_SurfaceInfo si = SurfaceLevelInfo(*src, srcMip);
  const LatteTiling_SurfaceInfo di = SurfaceLevelInfo(*dst, dstMip);
  // A source without levels is a silent no-op. This has to come before the assertion below, which
  // no srcMip could pass with numLevels 0.
  if (src->numLevels == 0) return;
  // Only the element width has to agree, so two different formats of the same width are copied as
  // raw bits.
  if (si.bpp != di.bpp) {
    lib_bridge::log_formatted(0, "GX2CopySurface(): Format bpp mismatch (src=0x{:04x} dst=0x{:04x})", u32(src->format),
                              u32(dst->format));
    return;
  }
  // A destination record with numLevels 0 still has its level 0, as its size counts it.
  const u32 dstLevels = std::max<u32>(1, dst->numLevels);
  lib_assert(srcMip < src->numLevels && dstMip < dstLevels);
  const u32 srcAddress = level_address(*src, srcMip), dstAddress = level_address(*dst, dstMip);
  if (lib_bridge::log_enabled()) {
    lib_bridge::log_formatted(3, "GX2CopySurface:");
    log_surface("srcSurface", *src, srcMip, srcSlice);
    log_surface("dstSurface", *dst, dstMip, dstSlice);
  }
  // A level may use a simpler tiling than its surface, so the level's mode is passed on.
  // Linear-special is the exception and is kept from the surface record.
  const u32 srcTileMode = src->tileMode == TM_LINEAR_SPECIAL ? TM_LINEAR_SPECIAL : si.tileMode;
  const u32 dstTileMode = dst->tileMode == TM_LINEAR_SPECIAL ? TM_LINEAR_SPECIAL : di.tileMode;
  if (src->tileMode == TM_LINEAR_SPECIAL || dst->tileMode == TM_LINEAR_SPECIAL) {
    // The descriptor takes height before pitch, while the packet words below take pitch before
    // height.
    const LatteSurfaceCopyDesc s{srcAddress, src->swizzle, src->format, si.height, si.pitch,
                                 src->dim,   srcTileMode,  src->aa,     srcSlice};
    const LatteSurfaceCopyDesc d{dstAddress, dst->swizzle, dst->format, di.height, di.pitch,
                                 dst->dim,   dstTileMode,  dst->aa,     dstSlice};
    DeferredGpuQueue_PushSurfaceCopy(s, d, {0, 0, width, height});
    // Waiting makes this path synchronous, unlike the packet path, which returns once the words
    // are written.
    DeferredGpuQueue_WaitUntilEmpty();
    return;
  }
  // 23 words are the header and its 22 payload words: two zeros, width, height and the 18 surface
  // words. A change to the payload has to change both counts.
  CmdReserve(23);
  CmdWriteU32BE(op::type3(op::HLE_COPY_SURFACE, 22));
  CmdWriteU32BE(0);
  CmdWriteU32BE(0);
  CmdWriteU32BE(width);
  CmdWriteU32BE(height);
  const u32 words[18] = {srcAddress, src->swizzle, src->format, si.pitch, si.height, srcSlice, src->dim, srcTileMode,
                         src->aa,    dstAddress,   dst->swizzle, dst->format, di.pitch, di.height, dstSlice, dst->dim,
                         dstTileMode, dst->aa};
  for (u32 w : words) CmdWriteU32BE(w);
}

void CopySurfaceRegion(const u8* src, u32 srcHeight, u32 srcPitch, u32 srcDepth, u32 srcSlice, u32 srcSwizzle,
                       u32 srcTileMode, u8* dst, u32 dstHeight, u32 dstPitch, u32 dstDepth, u32 dstSlice,
                       u32 dstSwizzle, u32 dstTileMode, u32 width, u32 height, u32 bpp) {
  // An 8x8 tile can be copied whole because both sides use the same mode and element width and so
  // the same order inside the tile. The limit of 32 bits keeps a tile within 64 * 32 / 8 = 256
  // bytes, the GPU's interleave size; wider elements take the loop below.
  if (width % 8 == 0 && height % 8 == 0 && srcTileMode == 4 && dstTileMode == 4 && bpp <= 32) {
    const u32 tileBytes = 64 * bpp / 8;
    for (u32 y = 0; y < height; y += 8)
      for (u32 x = 0; x < width; x += 8) {
        const u32 so = LatteTiling_MacroTiledElementAddress(x, y, srcSlice, 0, bpp, srcPitch, srcHeight, 1, 4, false,
                                                            (srcSwizzle >> 8) & 1, (srcSwizzle >> 9) & 3);
        const u32 d = LatteTiling_MacroTiledElementAddress(x, y, dstSlice, 0, bpp, dstPitch, dstHeight, 1, 4, false,
                                                           (dstSwizzle >> 8) & 1, (dstSwizzle >> 9) & 3);
        std::memcpy(dst + d, src + so, tileBytes);
      }
    return;
  }
  // Mapping linear-special to 0 sends it to the linear branch of element_offset instead of the
  // macro-tiled one.
  if (srcTileMode == TM_LINEAR_SPECIAL) srcTileMode = 0;
  if (dstTileMode == TM_LINEAR_SPECIAL) dstTileMode = 0;
  // Other widths copy nothing.
  if (bpp != 8 && bpp != 16 && bpp != 32 && bpp != 64 && bpp != 128) return;
  const u32 bytes = bpp / 8;
  for (u32 y = 0; y < height; ++y)
    for (u32 x = 0; x < width; ++x) {
      // The two offsets are computed independently, so the sides may differ in tiling, pitch and
      // swizzle. The copy uses memcpy, so a source element must not overlap its destination.
      const u32 so = element_offset(x, y, srcSlice, bpp, srcPitch, srcHeight, srcDepth, srcSwizzle, srcTileMode);
      const u32 d = element_offset(x, y, dstSlice, bpp, dstPitch, dstHeight, dstDepth, dstSwizzle, dstTileMode);
      std::memcpy(dst + d, src + so, bytes);
    }
}

void RegisterCopyExports() {
  osLib_addHandler("gx2", "GX2CopySurface", handler_CopySurface);
  osLib_addHandler("gx2", "GX2CopySurfaceEx", handler_CopySurfaceEx);
  osLib_addHandler("gx2", "GX2ResolveAAColorBuffer", handler_ResolveAAColorBuffer);
  osLib_addHandler("gx2", "GX2ConvertDepthBufferToTextureSurface", handler_ConvertDepthBufferToTextureSurface);
}
}  // namespace GX2
