// Moves texture data between guest memory and the renderer: loads one slice of one mip
// through its decoder, gives the guest offsets a level's corner texels cover, and writes
// host-rendered pixels back into guest memory in the guest's layout. GPU thread only.
// Surfaces outside committed guest memory load as zeros and are never written back.
#pragma once
#include "base/types.h"

class LatteTexture;

void LatteTextureLoader_LoadSlice(LatteTexture* texture, s32 slice, s32 mip, u32 physAddress, u32 physMipAddress,
                                  u32 dim, u32 width, u32 height, u32 depth, u32 pitch, u32 tileMode, u32 swizzle);
void LatteTextureLoader_CommitSlice(LatteTexture* texture, s32 slice, s32 mip, u32 width, u32 height, u32 depth,
                                    const u8* buffer, u32 size);

// The guest surface a readback writes to.
struct LatteReadbackSurface {
  u32 physAddress;
  u32 physMipAddress;
  u32 dim;
  u32 format;
  u32 width;
  u32 height;
  u32 depth;
  u32 unused;
  u32 pitch;
  u32 swizzle;
  u32 tileMode;
};
void _writeReadbackTextureToMemory(const LatteReadbackSurface& surface, u32 slice, u32 mip, const u8* pixels,
                                   u32 rowPitch);
