// The skinning-palette and shape-matrix hooks, which record the game's bone and shape
// matrices per tick and draw blends of them between ticks, the matrix blend they share
// (scale, shortest-arc rotation and translation) and their call statistics.
#pragma once
#include <atomic>

#include "base/game_module_abi.h"
#include "base/types.h"

namespace ks::fps60 {
void hook_skin_palette(GuestContext* ctx, u8* mem);
void hook_shape_matrix(GuestContext* ctx, u8* mem);

// True when out holds a blend of two 3x4 matrices; false when it holds a copy of latest.
bool blend_matrix(const u32* previous, const u32* latest, u32* out);
void note_matrix_call();
extern std::atomic<u32> matrix_calls;
extern std::atomic<u32> split_bursts;

// Where a palette goes: the buffer word at +60, else the array at +24 plus index x size.
struct PaletteDest {
  u32 skin = 0, destination = 0, size = 0;
};
u64 skin_key(u32 skin, u32 index);
u64 shape_key(u32 shape, u32 slot, u32 buffer);
}  // namespace ks::fps60
