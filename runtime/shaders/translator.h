// The shader translator's entry points: one guest vertex, geometry or pixel program (with the
// GPU state it was drawn with) becomes a LatteTranslatedShader with its GLSL text. The result
// lands in the caller's LatteTranslatorOutput; a failure sets the shader's hasError.
#pragma once
#include "latte/fetch_shader.h"
#include "latte/shader_records.h"

void LatteShaderTranslator_TranslateVertexShader(u64 shaderBaseHash, const u32* gpuRegisters, const u32* program,
                                                 u32 programSize, const LatteVertexFetch* fetchShader,
                                                 const LatteTranslatorOptions* options, LatteTranslatorOutput* output);
void LatteShaderTranslator_TranslateGeometryShader(u64 shaderBaseHash, const u32* gpuRegisters, const u32* program,
                                                   u32 programSize, const u32* copyProgram, u32 copyProgramSize,
                                                   u32 vertexRingItemSize, const LatteTranslatorOptions* options,
                                                   LatteTranslatorOutput* output);
void LatteShaderTranslator_TranslatePixelShader(u64 shaderBaseHash, const u32* gpuRegisters, const u32* program,
                                                u32 programSize, const LatteTranslatorOptions* options,
                                                LatteTranslatorOutput* output);

// The revision of the text the translator writes: raised with every change to that text, and
// with every change to the key a program's SPIR-V is stored under, so that SPIR-V compiled
// from an earlier text, or stored under a key of an earlier form, is not reused (it is the
// SPIR-V cache's version).
inline constexpr u32 kLatteShaderTranslatorRevision = 3;

// The register of loop constant `index` (0-31) of a stage (0 vertex, 1 pixel, 2 geometry); a
// loop's count is its bits 0-11.
u32 LatteShaderTranslator_LoopConstantRegister(u32 shaderType, u32 index);

// Frees a translated shader record and its text (used where a caller drops a shader).
void LatteTranslatedShader_Free(LatteTranslatedShader* shader);

// Time-stamp ticks spent translating in the current frame; the frame statistics roll it over.
extern u64 g_shader_translation_ticks;
