// The deferred GPU queue: work a game thread asks of the GPU thread outside the command
// stream. Game threads push and may wait until the GPU thread has run every record; the GPU
// thread takes the front record, runs it and only then removes it.
#pragma once
#include "base/types.h"

// One surface of a deferred or packet copy: the level's guest data and its layout.
struct LatteSurfaceCopyDesc {
  u32 address, swizzle, format, height, pitch, dim, tileMode, aa, slice;
};
struct LatteSurfaceCopyRect {
  u32 x, y, width, height;
};

struct DeferredGpuCommand {
  u32 kind;  // 1 texture readback, 2 shader removal, 3 surface copy
  u32 pad;
  union {
    u32 readback[13];
    struct {
      u64 baseHash, auxHash;
      u32 shaderType;
    } shader;
    struct {
      LatteSurfaceCopyDesc source, destination;
      LatteSurfaceCopyRect rect;
    } copy;
    u8 raw[88];
  };
};
static_assert(sizeof(DeferredGpuCommand) == 96);

void DeferredGpuQueue_PushSurfaceCopy(const LatteSurfaceCopyDesc& source, const LatteSurfaceCopyDesc& destination,
                                      const LatteSurfaceCopyRect& rect);
void DeferredGpuQueue_PushReadback(const u32 (&values)[13]);
void DeferredGpuQueue_PushShaderRemoval(u64 baseHash, u64 auxHash, u32 shaderType);
void DeferredGpuQueue_WaitUntilEmpty();
u32 DeferredGpuQueue_Count();
// The GPU thread's side: a copy of the front record (false when empty), then its removal.
bool DeferredGpuQueue_Front(DeferredGpuCommand& out);
void DeferredGpuQueue_PopFront();
