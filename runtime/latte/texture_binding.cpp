/*
 * Decodes each sampled unit's seven resource words into a surface description, looks that up in
 * the texture cache and creates a texture on a miss. Once the view is bound, the swizzle, mip
 * address and guest data of its base texture decide whether the slices load again. Pending copies
 * from related textures come after any load, and the unit's scale is stored last.
 */
#include "latte/texture_binding.h"

#include <algorithm>

#include "latte/active_shaders.h"
#include "latte/draw_flags.h"
#include "latte/gpu_registers.h"
#include "latte/renderer.h"
#include "latte/texture.h"
#include "latte/texture_loader.h"
#include "latte/texture_view.h"

namespace {
// Indexed by shader type, then by the shader's own unit number without the renderer's unit base,
// then x and y.
float g_texture_scale[3][LATTE_MAX_TEXTURE_UNITS][2];

struct Resource {
  u32 dim, tileMode, pitch, width, height, depth, format, physAddress, swizzle, physMipAddress;
  s32 firstMip, numMip, firstSlice, numSlice;
  u32 lastLevel;
};

Resource decode(const u32* w) {
  Resource r{};
  r.dim = w[0] & 7;
  r.tileMode = (w[0] >> 3) & 0xF;
  r.format = LatteTexture_GetFormatFromResource(w[1], w[4]);
  const u32 hw = r.format & 0x3F;
  // The field holds the pitch in groups of 8 texels, less one: 31 means 256. For the block formats
  // below it becomes a count of 4-texel blocks, here 64.
  r.pitch = (((w[0] >> 8) & 0x7FF) + 1) * 8;
  if (hw >= 0x31 && hw <= 0x35) r.pitch /= 4;
  r.width = ((w[0] >> 19) & 0x1FFF) + 1;
  r.height = (r.dim & 3) == 0 ? 1 : (w[1] & 0x1FFF) + 1;
  const u32 f = (w[1] >> 13) & 0x1FFF;
  switch (r.dim) {
    case LATTE_DIM_3D:
    case LATTE_DIM_1D_ARRAY:
    case LATTE_DIM_2D_ARRAY:
    case LATTE_DIM_2D_ARRAY_MSAA: r.depth = f + 1; break;
    // The field counts whole cubes less one, so 1 gives 12 faces.
    case LATTE_DIM_CUBEMAP: r.depth = (f + 1) * 6; break;
    default: r.depth = f ? f : 1; break;
  }
  const u32 a = w[2] << 8;
  // Macro-tiled modes carry the swizzle in address bits 8-10. With w[2] = 0x12345 the shifted
  // address is 0x1234500, which splits into swizzle 0x500 and base 0x1234000. Other modes keep the
  // full address and swizzle 0.
  if (r.tileMode >= 4) {
    r.swizzle = a & 0x700;
    r.physAddress = a & ~0x7FFu;
  } else {
    r.physAddress = a;
  }
  // Swizzle bits stay in this address; LatteTextureLoaderContext::Init extracts them if level 1 is
  // still macro-tiled.
  r.physMipAddress = w[3] << 8;
  const u32 baseLevel = (w[4] >> 28) & 0xF;
  r.lastLevel = w[5] & 0xF;
  r.firstMip = static_cast<s32>(baseLevel);
  r.numMip = static_cast<s32>(r.lastLevel) - static_cast<s32>(baseLevel) + 1;
  // Only the view range is forced to one level; lastLevel keeps its raw value, so the binding code
  // must test the dim as well.
  if (r.dim == LATTE_DIM_2D_MSAA) {
    r.firstMip = 0;
    r.numMip = 1;
  }
  const u32 baseArray = (w[5] >> 4) & 0x1FFF, lastArray = (w[5] >> 17) & 0x1FFF;
  r.firstSlice = static_cast<s32>(baseArray);
  r.numSlice = static_cast<s32>(lastArray) - static_cast<s32>(baseArray) + 1;
  return r;
}
}  // namespace


// Flags from w4 are added above the six hardware format bits: hardware format 0x20 with number
// type 2 gives 0x820, the key the decoder selection switches on.
u32 LatteTexture_GetFormatFromResource(u32 w1, u32 w4) {
  u32 format = (w1 >> 26) & 0x3F;
  const u32 numberType = (w4 >> 8) & 3;
  if (numberType == 1) format |= 0x100;
  if (numberType == 2) format |= 0x800;
  if (w4 & (1u << 11)) format |= 0x400;
  if ((w4 & 3) == 1) format |= 0x200;
  return format;
}

// Out-of-range arguments clamp to the last stage or unit, so the pointer always refers to a pair
// inside the table.
float* LatteTexture_GetTextureScale(u32 stage, u32 unit) {
  return g_texture_scale[std::min<u32>(stage, 2)][std::min<u32>(unit, LATTE_MAX_TEXTURE_UNITS - 1)];
}

void LatteTexture_SetTextureScale(u32 stage, u32 unit, float x, float y) {
  float* p = LatteTexture_GetTextureScale(stage, unit);
  p[0] = x;
  p[1] = y;
}

void LatteTexture_UpdateTextures() {
  if (const LatteTranslatedShader* ps = LatteShader_GetActivePixelShader()) LatteTexture_BindStageTextures(ps, 0, 0xE000);
  if (const LatteTranslatedShader* vs = LatteShader_GetActiveVertexShader())
    LatteTexture_BindStageTextures(vs, 32, 0xE000 + 160 * 7);
  if (const LatteTranslatedShader* gs = LatteShader_GetActiveGeometryShader())
    LatteTexture_BindStageTextures(gs, 64, 0xE000 + 336 * 7);
}

void LatteTexture_BindStageTextures(const LatteTranslatedShader* shader, u32 unitBase, u32 registerBase) {
  const u32 count = std::min<u32>(shader->textureUnitCount, LATTE_MAX_TEXTURE_UNITS);
  for (u32 i = 0; i < count; ++i) {
    const u32 unit = shader->textureUnitList[i];
    if (unit >= LATTE_MAX_TEXTURE_UNITS) continue;
    const u32* w = &g_latte_registers.registers[registerBase + unit * 7];
    // A zero base address skips the unit, which leaves its stored scale as it was.
    if (w[2] == 0) continue;
    const Resource r = decode(w);
    const bool depthFlag = shader->textureUnitDepthCompare[unit];
    const s32 width = static_cast<s32>(r.width), height = static_cast<s32>(r.height);
    LatteTextureView* v =
        depthFlag ? LatteTexCache_FindViewWithDepthFlag(r.physAddress, width, height, r.pitch, r.firstMip, r.numMip,
                                                        r.firstSlice, r.numSlice, r.format, r.dim, true)
                  : LatteTexCache_FindView(r.physAddress, width, height, r.pitch, r.firstMip, r.numMip, r.firstSlice,
                                           r.numSlice, r.format, r.dim);
    if (!v) {
      v = LatteTexture_CreateMapping(r.physAddress, r.physMipAddress, width, height, static_cast<s32>(r.depth),
                                     r.pitch, r.tileMode, r.swizzle, r.firstMip, r.numMip, r.firstSlice, r.numSlice,
                                     r.format, r.dim, r.dim, depthFlag, true);
      if (!v) continue;
      ks::gpu::texture_created = true;
    }
    g_renderer->SetTextureUnit(v, unitBase + unit);
    LatteTexture* t = v->baseTexture;
    const bool mipAddressMatters = r.lastLevel != 0 && r.dim != LATTE_DIM_2D_MSAA;
    bool reload = false;
    // An equal swizzle needs a load only if the mip chain moved or guest data changed.
    if (t->swizzle == r.swizzle) {
      if (mipAddressMatters && t->physMipAddress != r.physMipAddress)
        reload = true;
      else if (t->HasGuestDataChanged(false))
        t->LoadAllSlices();
    } else if (t->altSwizzle == r.swizzle) {
      // A match with the alternate swizzle just switches over, without forcing a load.
      t->swizzle = r.swizzle;
      if (t->HasGuestDataChanged(false)) t->LoadAllSlices();
    } else {
      reload = true;
    }
    if (reload) {
      // The result is ignored because everything loads anyway. Swizzle and mip address must be
      // stored before LoadAllSlices, which reads them from the members.
      t->HasGuestDataChanged(false);
      t->swizzle = r.swizzle;
      if (mipAddressMatters) t->physMipAddress = r.physMipAddress;
      t->LoadAllSlices();
    }
    if (t->aliasSyncPending) {
      t->UpdateFromRelations();
      t->aliasSyncPending = 0;
    }
    t->MarkUsed();
    // A texture of width 1280 with an effective width of 2560 gets 2.0.
    const float sx = t->sizeOverridden ? float(t->effectiveWidth) / float(t->width) : 1.0f;
    const float sy = t->sizeOverridden ? float(t->effectiveHeight) / float(t->height) : 1.0f;
    LatteTexture_SetTextureScale(shader->shaderType, unit, sx, sy);
  }
}

void LatteTexture::LoadAllSlices() {
  ++reloadCount;
  for (s32 m = 0; m < static_cast<s32>(mipLevels); ++m) {
    s32 slices = 1;
    switch (dim) {
      // Depth halves per level: 16 slices at mip 0 leave 4 at mip 2. Cubemaps instead keep their
      // count, rounded down to whole cubes.
      case LATTE_DIM_3D: slices = std::max(1, depth >> m); break;
      case LATTE_DIM_CUBEMAP: slices = (depth / 6) * 6; break;
      case LATTE_DIM_2D_ARRAY:
      case LATTE_DIM_2D_ARRAY_MSAA: slices = std::max(1, depth); break;
      default: break;
    }
    for (s32 s = 0; s < slices; ++s)
      LatteTextureLoader_LoadSlice(this, s, m, physAddress, physMipAddress, dim, static_cast<u32>(width),
                                   static_cast<u32>(height), static_cast<u32>(depth), pitch, tileMode, swizzle);
  }
  lastLoadStamp = LatteTexture_NextUpdateStamp();
}

// Keeps the binding order of load first, relations second, but compares no swizzle or mip address,
// as no registers are read here.
void LatteTexture::RefreshData() {
  if (HasGuestDataChanged(false)) LoadAllSlices();
  if (aliasSyncPending) {
    UpdateFromRelations();
    aliasSyncPending = 0;
  }
}
