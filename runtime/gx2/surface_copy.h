// GX2 surface copies: one slice of one mip level of a surface into another, as an HLE packet
// for the GPU thread or, for linear-special surfaces, through the deferred GPU queue; and the
// in-memory copy of a block of elements between two layouts.
#pragma once
#include "base/types.h"

struct GX2Surface;

namespace GX2 {
void CopySurface(const GX2Surface* source, u32 sourceMip, u32 sourceSlice, const GX2Surface* destination,
                 u32 destinationMip, u32 destinationSlice);
// Sizes in elements (blocks for BC formats); the data pointers are the two levels' bases.
void CopySurfaceRegion(const u8* sourceData, u32 sourceHeight, u32 sourcePitch, u32 sourceDepth, u32 sourceSlice,
                       u32 sourceSwizzle, u32 sourceTileMode, u8* destinationData, u32 destinationHeight,
                       u32 destinationPitch, u32 destinationDepth, u32 destinationSlice, u32 destinationSwizzle,
                       u32 destinationTileMode, u32 width, u32 height, u32 bitsPerElement);
void RegisterCopyExports();
}  // namespace GX2
