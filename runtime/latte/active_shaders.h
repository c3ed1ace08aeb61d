// The shaders selected for the current draw, as the draw path, the texture binding and the
// render-target code read them, and the flag that tells the draw path to skip the draws.
// The per-draw shader selection writes them before every draw sequence; tests set them
// directly.
#pragma once
#include "base/types.h"
#include "latte/shader_records.h"

inline constexpr u32 LATTE_MAX_TEXTURE_UNITS = 18;

LatteVertexFetch* LatteShader_GetActiveFetchShader();
LatteTranslatedShader* LatteShader_GetActivePixelShader();
LatteTranslatedShader* LatteShader_GetActiveVertexShader();
LatteTranslatedShader* LatteShader_GetActiveGeometryShader();
// The selection's setters; null clears a slot. The three-shader form keeps the fetch shader.
void LatteShader_SetActiveShaders(LatteTranslatedShader* vertex, LatteTranslatedShader* pixel,
                                  LatteTranslatedShader* geometry);
void LatteShader_SetActiveSelection(LatteVertexFetch* fetch, LatteTranslatedShader* vertex,
                                    LatteTranslatedShader* pixel, LatteTranslatedShader* geometry);

// 1 when the selected set must not be drawn; read right after the selection.
u8 LatteShader_GetShaderErrorFlag();
void LatteShader_SetShaderErrorFlag(u8 error);
