// The gx2 clear exports: clear values go to the GPU as register writes, the clear itself as
// one HLE packet that the GPU thread executes on its texture cache.
#pragma once
#include "base/types.h"

namespace GX2 {
// Colour times 255 as the packet carries it: saturated to signed 32 bits (negative and NaN
// components would wrap or be undefined as unsigned values).
s32 ClearColorComponent(float value);
void RegisterClearExports();
}  // namespace GX2
