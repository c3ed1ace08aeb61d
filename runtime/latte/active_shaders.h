// The shaders selected for the current draw, as the texture binding and the render-target
// code read them. The shader selection fills the three slots; tests set them directly.
#pragma once
#include "base/types.h"

inline constexpr u32 LATTE_MAX_TEXTURE_UNITS = 18;

struct LatteTranslatedShader {
  u32 shaderType = 0;  // 0 vertex, 1 pixel, 2 geometry
  u32 textureUnitCount = 0;
  u8 textureUnits[LATTE_MAX_TEXTURE_UNITS] = {};
  bool textureUsesDepthCompare[LATTE_MAX_TEXTURE_UNITS] = {};  // by unit number
  u8 colorOutputMask = 0;  // pixel shader: bit n = writes colour output n
  u8 streamoutBufferMask = 0;  // bit n = writes stream-out buffer n
};

LatteTranslatedShader* LatteShader_GetActivePixelShader();
LatteTranslatedShader* LatteShader_GetActiveVertexShader();
LatteTranslatedShader* LatteShader_GetActiveGeometryShader();
// The selection's setter; null clears a slot.
void LatteShader_SetActiveShaders(LatteTranslatedShader* vertex, LatteTranslatedShader* pixel,
                                  LatteTranslatedShader* geometry);
