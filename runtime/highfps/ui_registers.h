// Smoothing of the game's UI uniform registers between logic ticks, matched per call site
// against the previous tick's writes, and the field-of-view factor on the game's projection.
#pragma once
#include "base/types.h"

namespace ks::fps60 {
// GX2's vertex uniform-register write asks this through its filter_ui_uniform_write seam;
// true when out holds count blended big-endian words to store instead of the game's.
bool ui_register_filter(u32 caller, u32 first_register, u32 count, const void* values, u32* out);
// Scales a projection from the game's projection writer by the field-of-view setting.
void apply_field_of_view(u32 caller, f32* matrix, u32 row_stride);
// Forgets every call site (tests only).
void clear_ui_registers();
}  // namespace ks::fps60
