// Shared set-up of the audio tests: guest memory, the library's guest objects, an AX state
// without the frame thread, and small builders for voices and their sample data.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "audio/ax.h"
#include "audio/decode.h"
#include "bridge/sys_allocator.h"
#include "core/guest_memory.h"

namespace ks::test {
// Guest memory and every SysAllocator; once per process.
inline void boot_audio_memory() {
  static const bool done = [] {
    setenv("KS_NO_MSGBOX", "1", 1);
    ks::mem::reserve_guest_memory();
    SysAllocatorBase::InitializeAll();
    return true;
  }();
  (void)done;
}

// What AXInit does, without starting the frame thread.
inline void init_ax(u32 renderer, u8 flavour) {
  boot_audio_memory();
  snd_core::ax_state() = {};
  snd_core::ax_state().renderer = renderer;
  snd_core::ax_state().flavour = flavour;
  snd_core::AXOut_InitDeviceModes();
  snd_core::AXVoice_Init();
  snd_core::AXAux_Init();
  snd_core::default_mixer_select() = 1;
  snd_core::AXMultiVoice_Init();
  snd_core::AXOut_ResetBlocks();
  snd_core::ax_state().initialised = 1;
}

// Sample data lives here, well inside MEM2.
inline constexpr u32 kSamples = 0x18000000;  // region 0
inline void put_bytes(u32 address, std::initializer_list<u8> bytes) {
  std::memcpy(ks::mem::host_ptr(address), bytes.begin(), bytes.size());
}
inline void put_pcm16(u32 address, const std::vector<s16>& samples) {
  for (size_t i = 0; i < samples.size(); ++i) ks::mem::store_be<s16>(ks::mem::host_ptr(address + 2 * u32(i)), samples[i]);
}

inline snd_core::AXVPBInternal_t* proc(u32 index) { return &snd_core::proc_records()[index]; }
inline snd_core::AXVPB* vpb(u32 index) { return &snd_core::voice_records()[index]; }

// A running voice's processing record set up directly, as the sync would leave it.
inline snd_core::AXVPBInternal_t* running(u32 index, u16 format, u16 src, u32 current, u32 loop, u32 end,
                                          bool looping) {
  using snd_core::split;
  snd_core::AXVPBInternal_t* q = proc(index);
  q->playbackState = 1;
  q->format = format;
  q->srcSelect = src;
  q->loopFlag = looping ? 1 : 0;
  q->addressRegion = 0;
  split(q->currentOffsetHi, q->currentOffsetLo, current);
  split(q->loopOffsetHi, q->loopOffsetLo, loop);
  split(q->endOffsetHi, q->endOffsetLo, end);
  q->voiceIndex = u16(index);
  return q;
}
}  // namespace ks::test
