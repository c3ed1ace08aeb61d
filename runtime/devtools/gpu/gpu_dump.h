// The GPU frame dump: one text file per frame of a chosen run, one record per draw with its
// counts, targets, shaders, buffers, textures and state and content hashes of the buffers.
#pragma once
#include <atomic>
#include <optional>
#include <string>

#include "base/types.h"

namespace ks::gpu {
// From another thread: a request that the GPU thread takes at its next draw; ignored when a
// dump file is open then.
void arm_gpu_dump(const std::string& folder, u32 first_frame, u32 frame_count);

// False once the dump has nothing more to do until the next arm: the per-draw hook's one test.
extern std::atomic<bool> dump_live;

// The content hash over bytes or little-endian words, as printed ("{:08x}").
u32 fnv_fold(u64 hash);
u64 fnv_bytes(const u8* data, size_t size);
u64 fnv_words(const u8* data, size_t words);
// The printed hash of a guest range: only its committed part; "-" when none of it is.
std::string range_hash(u32 address, u32 size, bool words);
// "300", "300x4": first frame and count (a count of 0 is 1).
void parse_gpudump(const char* text, u32& first, u32& count);
}  // namespace ks::gpu
