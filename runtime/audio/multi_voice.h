// Multi-voices: up to six ordinary voices, one per channel of a multi-channel sound, acquired,
// configured and freed together. 96 guest AXVPBMULTI records.
#pragma once
#include <functional>

#include "audio/records.h"
#include "base/types.h"

namespace snd_core {
s32 AXAcquireMultiVoice(u32 priority, u32 callbackEx, u32 context, const u8* description, betype<u32>* out);
void AXFreeMultiVoice(AXVPBMULTI* multi);
s32 AXGetMultiVoiceReformatBufferSize(u32 format, u32 channels, u32 samples, betype<u32>* out);
u32 AXIsMultiVoiceRunning(AXVPBMULTI* multi);
// Applies op to member k for k below voiceCount; empty slots are skipped.
void for_each_member(AXVPBMULTI* multi, const std::function<void(AXVPB*, u32 k)>& op);
}  // namespace snd_core
