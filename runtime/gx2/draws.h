// Draw, attribute-buffer, compute-dispatch and stream-out exports: each call writes its
// packets into the calling core's command buffer and keeps no state of its own.
#pragma once
#include "base/types.h"
#include "bridge/cpu_state.h"

namespace GX2 {
// KS_TRACE_ATTRIB: logs binds of attribute buffers inside a guest range (at most six).
void TraceAttribBuffer(const void* buffer);
// The export handlers that the GX2R forms call with their own arguments in r3 onward.
void SetAttribBufferHandler(BridgeCpuState* s);
void DrawIndexedExHandler(BridgeCpuState* s);
void SetStreamOutBufferHandler(BridgeCpuState* s);
void RegisterDrawExports();
void RegisterStreamOutExports();
}  // namespace GX2
