// Stand-ins for three render-target and texture queries of the GPU core until their own
// implementation lands; they read the register file the same way. Delete together with
// latte_state_seams.cpp then.
#pragma once
#include "base/types.h"

struct LatteTranslatedShader;

// 8-bit mask of the colour buffers the draw writes with this pixel shader.
u8 LatteTargets_GetActiveColorBufferMask(const LatteTranslatedShader* pixelShader, const u32* registers);
// The Latte surface format of colour buffer n (0-7), from CB_COLORn_INFO of the live registers.
u32 LatteTargets_GetColorBufferFormat(u32 n);
// The Latte surface format of a texture resource (words 1 and 4).
u32 LatteTexture_GetFormatFromResource(u32 word1, u32 word4);
