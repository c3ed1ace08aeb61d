// Per-core command buffers: every GX2 call that changes GPU state appends big-endian PM4
// words to the buffer of the core it runs on. Buffers are carved from one guest pool used as
// a ring; a flush pads the buffer and submits it to the TCL ring as an INDIRECT_BUFFER,
// followed by a MEM_WRITE that tells the CPU side how far the GPU has consumed the pool.
#pragma once
#include "base/types.h"
#include "core/betype.h"

namespace GX2 {
struct GX2CommandState {
  betype<u32> poolBase;
  betype<u32> poolSizeWords;
  betype<u32> gpuReadPosition;  // written by the GPU through MEM_WRITE
  betype<u32> unused;
  betype<u64> lastSubmittedTimestamp;
};
static_assert(sizeof(GX2CommandState) == 24);

struct CoreCommandBuffer {
  betype<u32>* start;
  u32 sizeWords;
  betype<u32>* writePtr;  // null: the core has no buffer and writes are dropped
  u32 isDisplayList;
};

inline constexpr u32 DEFAULT_POOL_BYTES = 0x400000;
inline constexpr u32 MAX_BUFFER_WORDS = 0x20000;

GX2CommandState* CommandState();
// A core's own record: only the core's own threads read or change it.
CoreCommandBuffer& CoreBuffer(u32 core);
// The newest timestamp any core submitted (never lowered by a core that submitted earlier).
u64 LastSubmittedTimestamp();

// Write primitives for the current core. A word that would pass the end of the space the
// core was handed is dropped (and logged once), so a short reservation cannot overrun it.
void CmdWriteU32BE(u32 value);
void CmdWriteWords(const void* be_words, u32 n);
void CmdReserve(u32 n);
void CmdFlush(u32 n, u32 interrupt);
void CmdPad();
// read_position_field: guest address of the GPU read position, 0 for none. Answers the
// submission's timestamp, 0 when it was refused.
u64 CmdSubmitBuffer(const betype<u32>* start, u32 words, u32 read_position_field, u32 interrupt);
void CmdPoolInit(void* pool, u32 size_bytes);
void CmdPoolFree();
void CmdAllocFromPool(u32 n);
void CmdSetCoreBuffer(betype<u32>* start, u32 size_words, bool display_list);
// While a core records a display list its command-buffer record is set aside (one per core,
// so a core that records never loses another core's words). Restore answers false when
// nothing was set aside.
void CmdSaveCoreBuffer();
bool CmdRestoreCoreBuffer();
u32 CmdUsedWords(u32 core);
// Words dropped because a write passed its buffer's end (all cores).
u64 CmdDroppedWords();

void RegisterCommandBufferExports();
}  // namespace GX2
