// The local ship's draws copied to the other players' ships: each matrix block moved as a
// whole by one affine transform.
#pragma once
#include <array>

#include "base/types.h"

namespace ks::rr {
using Affine34 = std::array<std::array<f64, 4>, 3>;

Affine34 load_affine(const f32 m[12]);
void mul_affine(Affine34& out, const Affine34& a, const Affine34& b);  // a · b, b first
bool invert_affine(const Affine34& m, Affine34& out);
void euler_matrix(Affine34& out, f64 x, f64 y, f64 z, f64 a, f64 b, f64 c);
void actor_matrix(Affine34& out, u32 actor);
f32 read_guest_f32(u32 address);
Affine34 identity_affine();

// Under the remote-player mutex.
bool is_ship_skin(u32 skin_object, u32 destination);
void record_ship_palette(u32 destination);
bool has_ship_palettes();
u32 capture_ship_draw(const u32* registers, u32 uniform_base, u32 gpu_frame, u32 texture_base, u32 texture_mask);
u32 bind_ship_copy(s32 copy);
void reset_ship_for_test();
}  // namespace ks::rr
