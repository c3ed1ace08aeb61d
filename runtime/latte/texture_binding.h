// Texture binding before each draw: the texture resource registers of the units the active
// shaders sample become views bound on the renderer, and textures whose guest data changed
// are reloaded. Also the texture scale table the shader uniforms copy. GPU thread only.
#pragma once
#include "base/types.h"

struct LatteTranslatedShader;

void LatteTexture_UpdateTextures();
void LatteTexture_BindStageTextures(const LatteTranslatedShader* shader, u32 unitBase, u32 resourceRegisterBase);
// The surface format of a resource: hardware format of w1 with the number type of w4.
u32 LatteTexture_GetFormatFromResource(u32 word1, u32 word4);
float* LatteTexture_GetTextureScale(u32 stage, u32 unit);
void LatteTexture_SetTextureScale(u32 stage, u32 unit, float x, float y);
u32 LatteTexture_HashStrided(u32 address, u32 size, bool pairMode);
