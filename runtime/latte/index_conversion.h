// Index conversion: turns the guest's big-endian index buffers into renderer-ready index
// data (byte-swapped or copied, line loops, quads and quad strips expanded, indices made up
// for non-indexed draws that need them) and reports the largest index used. Results are
// kept in an 8-entry cache until the command processor says index memory may have changed.
#pragma once
#include "base/types.h"
#include "latte/renderer.h"

enum class LatteIndexType : u32 { U16_LE = 0, U32_LE = 1, U16_BE = 4, U32_BE = 9, AUTO = 0xFFFF };
enum class LattePrimitiveMode : u32 { TRIANGLE_FAN = 5, LINE_LOOP = 18, QUADS = 19, QUAD_STRIP = 20 };
enum class RenderIndexType : u32 { NONE = 0, U16 = 1, U32 = 2 };

// `source` is the guest memory base plus the index buffer's guest address (for AUTO only a
// cache key). Only the readable part of the source range is read.
void LatteIndexConv_Decode(const void* source, LatteIndexType type, u32 count, LattePrimitiveMode mode, u32& maxIndex,
                           RenderIndexType& renderType, u32& outputCount, IndexAllocation& allocation);
void LatteIndexConv_InvalidateAll();
void LatteIndexConv_InvalidateRange(const void* pointer, u32 length);
u32 LatteIndexConv_GetOutputSize(LattePrimitiveMode mode, LatteIndexType type, u32 count);
void LatteIndexConv_MaxIgnoringRestart(const void* source, LatteIndexType type, u32 count, u32 restart, u32& max);

// The byte-swap kernels; Auto picks by the host's CPU features, the others force one.
enum class LatteIndexKernel { Auto, Scalar, Sse, Avx2 };
void LatteIndexConv_SetKernel(LatteIndexKernel kernel);
bool LatteIndexConv_KernelAvailable(LatteIndexKernel kernel);
// Swap n big-endian indices from src into dst (32-byte aligned); the largest value.
u32 LatteIndexConv_SwapU16(const void* src, u16* dst, u32 n);
u32 LatteIndexConv_SwapU32(const void* src, u32* dst, u32 n);
