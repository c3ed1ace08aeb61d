// Context states and the default state: a GX2ContextState is guest memory that shadows the
// GPU registers through the processor's load packets; setting one up also records those
// packets as a display list inside the record.
#pragma once
#include "base/types.h"

namespace GX2 {
inline constexpr u32 CONTEXT_STATE_BYTES = 0xA100;
inline constexpr u32 CONTEXT_STATE_DISPLAY_LIST = 0x9E00, CONTEXT_STATE_DISPLAY_LIST_BYTES = 0x300;
inline constexpr u32 CONTEXT_STATE_PROFILING = 0x9800, CONTEXT_STATE_DISPLAY_LIST_SIZE = 0x9804;

struct ContextShadowRange {
  u32 offset, count;
};
// The load packets' ranges per area: config, context, ALU constants, loop constants,
// resources, samplers.
struct ContextShadowArea {
  u32 opcode, area_offset, flags;
  const ContextShadowRange* ranges;
  u32 count;
};
extern const ContextShadowArea ContextShadowRanges[6];

void EmitContextLoad(u32 state);
void EmitContextControlShadow();
void EmitContextControlOff();
void SetDefaultState();
void RegisterContextStateExports();
}  // namespace GX2
