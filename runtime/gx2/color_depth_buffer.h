// Colour and depth buffers: GX2InitColorBufferRegs and GX2InitDepthBufferRegs compute the
// register words into the game's record once; GX2SetColorBuffer and GX2SetDepthBuffer bind
// them. The render-target code of the GPU reads the same registers back, so the bit layouts
// here are the contract between the two sides.
#pragma once
#include "base/types.h"
#include "gx2/surface_size.h"

namespace GX2 {
struct GX2ColorBuffer {
  GX2Surface surface;
  betype<u32> viewMip;
  betype<u32> firstViewSlice;
  betype<u32> viewSliceCount;
  betype<u32> auxPtr;
  betype<u32> auxSize;
  betype<u32> regs[5];  // CB_COLOR_SIZE, CB_COLOR_INFO, CB_COLOR_VIEW, 0, unused
};
static_assert(sizeof(GX2ColorBuffer) == 0x9C);

struct GX2DepthBuffer {
  GX2Surface surface;
  betype<u32> viewMip;
  betype<u32> firstViewSlice;
  betype<u32> viewSliceCount;
  betype<u32> hiZPtr;
  betype<u32> hiZSize;
  betype<u32> clearDepth;  // float bits
  betype<u32> clearStencil;
  betype<u32> regs[7];  // DB_DEPTH_SIZE, then words GX2 does not touch here
};
static_assert(sizeof(GX2DepthBuffer) == 0xAC);

u32 ColorBufferInfoWord(u32 format, u32 tile_mode, u32 aa);
u32 SurfaceSizeWord(u32 pitch, u32 height);
void InitColorBufferRegs(GX2ColorBuffer& buffer);
void InitDepthBufferRegs(GX2DepthBuffer& buffer);

// The direct exports of this family (the module registers them among its own).
void RegisterColorDepthBufferExports();
}  // namespace GX2
