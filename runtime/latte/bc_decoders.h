// Block decoders of BC1 to BC5: one compressed 4 x 4 block to floating-point colours in
// [0, 1], texels in row-major order. Pure functions; any thread. The menu's reader of the
// game's own images uses them; textures stay compressed on the host.
#pragma once
#include "base/types.h"

void BC1_DecodeBlock(const u8* block, float (&rgba)[16][4]);
void BC2_DecodeBlock(const u8* block, float (&rgba)[16][4]);
void BC3_DecodeBlock(const u8* block, float (&rgba)[16][4]);
void BC4_DecodeBlock(const u8* block, float (&r)[16]);
void BC5_DecodeBlock(const u8* block, float (&rg)[16][2]);
