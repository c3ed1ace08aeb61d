// Textures and samplers: GX2InitTextureRegs turns a texture description into the GPU's
// resource words once, the binding exports write them with the texture's addresses to a
// stage's texture unit; sampler exports edit and bind the three sampler words.
#pragma once
#include "base/types.h"
#include "gx2/surface_size.h"

namespace GX2 {
struct GX2Texture {
  GX2Surface surface;
  betype<u32> firstViewMip;
  betype<u32> viewMipCount;
  betype<u32> firstViewSlice;
  betype<u32> viewSliceCount;
  betype<u32> compSel;  // x in the top byte
  betype<u32> regs[5];  // resource words 0, 1, 4, 5, 6
};
static_assert(sizeof(GX2Texture) == 0x9C);

void InitTextureRegs(GX2Texture& texture);
void SetTextureResource(const GX2Texture& texture, u32 unit, u32 stage_base);
void RegisterTextureSamplerExports();
}  // namespace GX2
