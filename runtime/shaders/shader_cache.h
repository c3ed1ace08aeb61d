// The writers of the transferable shader cache: each new shader without error is added to
// the open cache file. No cache file is opened yet, so they find none and do nothing.
#pragma once
#include "base/types.h"

// True while a transferable cache file is open.
bool LatteShaderCache_IsOpen();
void LatteShaderCache_WriteVertexShader(u64 baseHash, u64 auxHash, const u8* fetchProgram, u32 fetchSize,
                                        const u8* program, u32 size, const u32* registers, bool usesGeometryShader);
void LatteShaderCache_WriteGeometryShader(u64 baseHash, u64 auxHash, const u8* program, u32 size,
                                          const u8* copyProgram, u32 copySize, const u32* registers,
                                          const u32* specialState, u32 vertexRingParameterCount);
void LatteShaderCache_WritePixelShader(u64 baseHash, u64 auxHash, const u8* program, u32 size, const u32* registers,
                                       bool usesGeometryShader);
