// The tcl library: the ring of 4096 host-order words that carries command words from the
// submitting guest threads to the GPU thread, the end-of-pipe timestamps that tell the CPU
// side what has retired, and the KS_GPU_LAG_MS gate that can hold submitted words back.
#pragma once
#include "base/types.h"
#include "core/betype.h"

class COSModule;

namespace TCL {
inline constexpr u32 RING_WORDS = 4096;
// One submission carries at most this many words (it needs n + 7 free words).
inline constexpr u32 MAX_SUBMIT_WORDS = RING_WORDS - 7;
inline constexpr u32 FLAG_TIMESTAMP = 0x20000000;
inline constexpr u32 FLAG_NO_INTERRUPT = 0x00200000;

struct TCLStatePPC {
  betype<u64> retiredTimestamp;
};
static_assert(sizeof(TCLStatePPC) == 8);

COSModule* GetCOSModule();

// Submits n big-endian words; with FLAG_TIMESTAMP appends an end-of-pipe timestamp and stores
// it big-endian through timestamp_out. Submissions from several cores are serialised. A
// submission longer than MAX_SUBMIT_WORDS is refused with a log line; returns false then.
bool SubmitToRingImpl(const betype<u32>* words, u32 n, u32 flags, betype<u64>* timestamp_out);
void ReleaseGpuLag(u32 reason);
u64 GetTimestamp(u32 id);  // 0 for an unsupported id
void WaitTimestamp(u32 id, u64 timestamp);
u64 RetiredTimestamp();
// GPU thread: after each EVENT_WRITE_EOP; wakes every waiter of WaitTimestamp.
void SignalTimestampEvent();
// GPU thread: the next released word, or false when there is none.
bool ReadRingWord(u32& out);
// Early releases counted for a reason (0-7).
u32 ReleaseCount(u32 reason);
// Resets the timestamps (entry notification reasons 1 and 2); reason 1 also sets up the event.
void ResetTimestamps(bool init_event);
// Re-reads KS_GPU_LAG_MS; for tests that run several gate settings in one process.
void ReloadGateForTesting();
}  // namespace TCL
