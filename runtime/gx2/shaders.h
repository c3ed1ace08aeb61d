// Pixel, geometry and compute shader binding and uniform blocks: program addresses and the
// shaders' pre-computed register words as SET_CONTEXT_REG packets, uniform blocks as
// SET_RESOURCE packets pointing at guest memory.
#pragma once
#include "base/types.h"

namespace GX2 {
// Resource register bases of the uniform blocks of each stage (7 registers per block).
inline constexpr u32 VERTEX_UNIFORM_BLOCK_BASE = 0x7E0, PIXEL_UNIFORM_BLOCK_BASE = 0x250,
                     GEOMETRY_UNIFORM_BLOCK_BASE = 0xCB0;

void SetUniformBlockResource(u32 base, u32 location, u32 address, u32 size);
// The direct exports of this family (the module registers them among its own).
void RegisterShaderBindingExports();
}  // namespace GX2
