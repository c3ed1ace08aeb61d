// GX2R: the resource layer over GX2. Buffers and surfaces are small guest records whose
// memory GX2R allocates through a pair of game-replaceable allocator functions; GX2Init
// installs the built-in default allocator over the default heap.
#pragma once
#include "base/types.h"

namespace GX2 {
struct AllocatorPair {
  u32 alloc = 0;  // guest function (flags, size, alignment) -> address or 0
  u32 free = 0;   // guest function (flags, address)
};
extern AllocatorPair DefaultAllocator;
extern AllocatorPair GX2RAllocator;

// Four new thunks per call: the built-in default pair and the GX2R pair forwarding to the
// current default one.
void InitDefaultAllocator();
u32 GetBufferAlignment(u32 flags);
u32 GetBufferAllocationSize(u32 elementSize, u32 elementCount);
void RegisterGX2RExports();
}  // namespace GX2
