// Textures over the same guest memory: overlaps between slice/mips of different textures,
// aliases between textures whose slice/mips start at the same place with compatible layouts,
// GPU-side copies of newer data between them, the replacement of a texture by a larger one
// and the removal of textures a new one contains. GPU thread only.
#pragma once
#include "base/types.h"

class LatteTexture;
struct LatteSliceMipRecord;

struct LatteSliceMipOverlap {
  LatteTexture* texture;
  LatteSliceMipRecord* record;
};

struct LatteTextureAlias {
  LatteTexture* base;
  LatteTexture* sub;
  s32 slice, mip;  // where mip 0, slice 0 of sub lies inside base
  s32 sliceCount;
  s32 mipCount;
};

void LatteTexture_FindOverlaps(LatteTexture* texture);
void LatteTexture_RemoveOverlaps(LatteTexture* texture);
void LatteTexture_RemoveAliases(LatteTexture* texture);
void LatteTexture_RemoveContainedTextures(LatteTexture* texture);
void texture_copyData(LatteTexture* source, LatteTexture* destination, s32 mipCount, s32 sliceCount);
