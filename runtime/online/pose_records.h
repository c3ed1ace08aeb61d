// The local player's pose as it travels: skinning palettes and rigid parts quantised into
// packed matrices relative to the player's position, kept per part for the state messages.
#pragma once
#include "base/types.h"
#include "online/protocol.h"

namespace ks::mp {
inline constexpr u32 kMaxPaletteMatrices = 64;

// Twelve floats of a 3x4 row-major matrix; translations relative to the reference.
PackedMatrix pack_matrix(const f32* m, f32 ref_x, f32 ref_y, f32 ref_z);
// Element i back to a float (translations relative to the sender's reference).
f32 unpack_element(const PackedMatrix& m, int i);

// Called by the capture on the drawing threads: each takes state_mutex() only when it is free
// and otherwise hands its note over to the next holder, so none waits for a dispatcher.
void record_skin_palette(u16 part, const f32* floats, u32 count, f32 ref_x, f32 ref_y, f32 ref_z);
void note_palette_draw(u16 part, u32 draw_key, u32 palette_frame);
void record_rigid_part(u32 key, const f32* floats, u32 count, f32 ref_x, f32 ref_y, f32 ref_z);
// With state_mutex() held: the notes handed over since, into skin_records() and rigid_records().
void apply_handed_pose_notes();
}  // namespace ks::mp
