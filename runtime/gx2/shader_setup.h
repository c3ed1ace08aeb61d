// Shader setup: fetch shaders built from attribute lists, fetch and vertex shader binding,
// uniform (ALU constant) registers and the shader mode that divides GPU resources between
// the stages. The pixel, geometry and compute shaders and uniform blocks are in shaders.h.
#pragma once
#include "base/types.h"
#include "core/betype.h"

namespace GX2 {
// One vertex attribute as the game describes it (32 bytes, big-endian).
struct GX2AttribStream {
  betype<u32> location;
  betype<u32> buffer;
  betype<u32> offset;
  betype<u32> format;
  betype<u32> type;  // 0 per vertex, 1 per instance
  betype<u32> divisor;
  betype<u32> destSel;
  betype<u32> endianSwap;  // 3: the format's default
};
static_assert(sizeof(GX2AttribStream) == 32);

inline constexpr u32 FETCH_SHADER_RECORD_BYTES = 32;
inline constexpr u32 VERTEX_SHADER_RECORD_BYTES = 77 * 4;

// Attribute format index (0-19) to the GPU's vertex data format, and its default swap.
extern const u8 LatteAttribFormatTable[20];
extern const u8 LatteAttribDefaultSwap[20];

u32 FetchShaderControlFlowSize(u32 attribute_count);
u32 CalcFetchShaderSize(u32 attribute_count);
// Fills the 8-word record and, when `program` is not null, writes the little-endian program.
void FetchShader_Build(void* record, void* program, u32 attribute_count, const GX2AttribStream* attributes);
void SetShaderModeEx(u32 mode, u32 vs_gpr, u32 vs_stack, u32 gs_gpr, u32 gs_stack, u32 ps_gpr, u32 ps_stack);
// Writes `count` big-endian values at ALU constant base + first.
void SubmitUniformReg(u32 base, u32 first, u32 count, const void* values);

void RegisterShaderExports();
}  // namespace GX2
