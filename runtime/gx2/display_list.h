// Display lists: blocks of PM4 packets the game records once into its own memory and
// replays, as an INDIRECT_BUFFER in the command buffer, straight into the TCL ring, or as a
// copy of its words. Recording redirects the calling core's command-buffer record.
#pragma once
#include "base/types.h"
#include "bridge/cpu_state.h"

namespace GX2 {
void BeginDisplayList(u32 address, u32 size_bytes);
// Bytes recorded; 0 when the core was not recording.
u32 EndDisplayList();
// INDIRECT_BUFFER of the list into the current command buffer.
void CallDisplayList(u32 address, u32 size_bytes);
// GX2DirectCallDisplayList's handler, for the GX2R form.
void DirectCallDisplayListHandler(BridgeCpuState* s);
void RegisterDisplayListExports();
}  // namespace GX2
