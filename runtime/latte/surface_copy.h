// Surface copies on the GPU thread: through the texture cache when the source is cached,
// in guest memory otherwise; and the drain of the deferred GPU queue, which the command
// processor runs whenever it polls.
#pragma once
#include "gx2/deferred_queue.h"

void LatteSurfaceCopy_Execute(const LatteSurfaceCopyDesc& source, const LatteSurfaceCopyDesc& destination,
                              const LatteSurfaceCopyRect& rect);
void LatteSurfaceCopy_CopyInMemory(const LatteSurfaceCopyDesc& source, const LatteSurfaceCopyDesc& destination,
                                   const LatteSurfaceCopyRect& rect);
void DeferredGpuQueue_Process();
// The processor's deferred-queue hook, also when the GPU thread starts.
void LatteSurfaceCopy_InstallHooks();
// Runs the queue's shader-removal records (base hash, aux hash, shader type); the shader
// registry sets it. Without one such records are dropped.
void DeferredGpuQueue_SetShaderRemovalHook(void (*remove)(u64 baseHash, u64 auxHash, u32 shaderType));
