// Paired-single quantized loads and stores: each memory element is a single or an 8- or
// 16-bit integer scaled by a power of two, as one of the eight GQRs selects.
#pragma once
#include "base/types.h"
#include "core/guest_context.h"

namespace ks::interp {
// Fills fpr[reg] from EA; with w set only ps0 is read and ps1 becomes 1.0.
void quantized_load(GuestContext* ctx, u8* mem_base, u32 reg, u32 ea, u32 w, u32 i);
// Writes ps0 (and ps1 unless w) of fpr[reg] at EA; integer types saturate, NaN stores 0.
void quantized_store(GuestContext* ctx, u8* mem_base, u32 reg, u32 ea, u32 w, u32 i);
}  // namespace ks::interp
