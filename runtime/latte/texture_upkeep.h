// Texture cache upkeep: deleting one texture, the per-frame sweep and its deletion policy,
// the textures the renderer may evict when video memory runs out, and the full unload.
// GPU thread only.
#pragma once
#include <vector>

#include "base/types.h"

class LatteTexture;

void LatteTexCache_AddResident(LatteTexture* texture);
void LatteTexture_Delete(LatteTexture* texture);
bool LatteTexCache_CheckTextureForDeletion(LatteTexture* texture, u32 now);
void LatteTexCache_Cleanup();
std::vector<LatteTexture*> LatteTexCache_CollectUnusedTextures();
void LatteTexCache_UnloadAllTextures();
// The millisecond clock of the sweep (steady clock by default); tests set their own.
void LatteTexCache_SetTickSource(u32 (*tick)());
// The GPU thread's start: the render-target size flag, unless a graphic pack's texture rules
// name sizes.
void LatteTexCache_SetTargetSizeOptimization();
