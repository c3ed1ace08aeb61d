// The controller libraries: vpad reports that no GamePad is present, padscore (WPAD and
// KPAD) presents the host controller as one Pro Controller on channel 0, read from the
// host input snapshot, with at most one new KPAD sample per millisecond.
#pragma once
#include "base/types.h"

namespace ks::hle {
inline constexpr u32 kKpadStatusSize = 240;

// 0 with type 31 (Pro Controller) when connected, else -1 with type 253; type_out 0 is skipped.
s32 wpad_probe(u32 channel, u32 type_out);
// Samples written (1 or 0); the error word gets 0, -1 (no new sample yet) or -2 (no controller).
u32 kpad_read_ex(u32 channel, u32 status_out, u32 count, u32 error_out);

// Enters the vpad, vpadbase and padscore exports.
void register_controller_exports();
}  // namespace ks::hle
