// The draw path's use of the buffer cache: per-draw housekeeping, uniform buffers bound as
// cache ranges, and remapped uniforms copied into a stage's uniform block. GPU thread only.
#pragma once
#include "base/types.h"

struct LatteTranslatedShader;

// Once per full draw: cleanup of one node every 25th call, then flushed pages and deferred frees.
void LatteDraw_BufferCacheTick();
// Binds the shader's uniform buffers whose slot bit is in mask (resources from firstRegister,
// seven registers each); true when any slot was bound.
bool LatteDraw_BindUniformBuffers(const LatteTranslatedShader* shader, u32 firstRegister, u32 stage, u32 mask);
// True when something was copied; entries that would end past room bytes are left out.
bool LatteDraw_CopyRemappedUniforms(const LatteTranslatedShader* shader, u8* block, bool registersChanged, u32 mask,
                                    u32 room = 8192);
