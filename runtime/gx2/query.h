// Occlusion queries: the game's 64-byte query record is reset, the counted draws are
// bracketed by HLE packets the GPU thread turns into renderer queries, and the count is
// read back from the record once the GPU thread has written it.
#pragma once
#include "base/types.h"

namespace GX2 {
// r3 of GX2QueryGetOcclusionResult: true with the count once the record holds a result.
bool QueryGetOcclusionResult(u32 record, u64& count);
void RegisterQueryExports();
}  // namespace GX2
