// The shaders selected for the current draw, as the texture binding and the render-target
// code read them. The shader selection fills the three slots; tests set them directly.
#pragma once
#include "base/types.h"
#include "latte/shader_records.h"

inline constexpr u32 LATTE_MAX_TEXTURE_UNITS = 18;

LatteTranslatedShader* LatteShader_GetActivePixelShader();
LatteTranslatedShader* LatteShader_GetActiveVertexShader();
LatteTranslatedShader* LatteShader_GetActiveGeometryShader();
// The selection's setter; null clears a slot.
void LatteShader_SetActiveShaders(LatteTranslatedShader* vertex, LatteTranslatedShader* pixel,
                                  LatteTranslatedShader* geometry);
