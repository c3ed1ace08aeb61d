// The voice parameter exports' operations (registered under snd_core and sndcore2 alike).
// Each takes a voice that acquisition handed out; guest records arrive as host pointers to
// their big-endian bytes.
#pragma once
#include "audio/records.h"
#include "base/types.h"

namespace snd_core {
void AXSetVoiceState(AXVPB* v, u32 state);
void AXSetVoiceType(AXVPB* v, u16 type);
void AXSetVoiceSrcType(AXVPB* v, u32 type);
s32 AXSetVoiceSrcRatio(AXVPB* v, f32 ratio);
void AXSetVoiceSrc(AXVPB* v, const u8* src);            // 14 bytes
void AXSetVoiceVe(AXVPB* v, const u8* ve);              // 4 bytes
void AXSetVoiceAdpcm(AXVPB* v, const u8* adpcm);        // 36 bytes
void AXSetVoiceAdpcmLoop(AXVPB* v, const u8* loop);     // 6 bytes
void AXSetVoiceLoop(AXVPB* v, u16 loop);
void AXSetVoiceLpf(AXVPB* v, const u8* lpf);            // 8 bytes
void AXSetVoiceLpfCoefs(AXVPB* v, u16 a0, u16 b0);
void AXSetVoiceBiquad(AXVPB* v, const u8* biquad);      // 20 bytes
void AXSetVoiceBiquadCoefs(AXVPB* v, u16 b0, u16 b1, u16 b2, u16 a1, u16 a2);
s32 AXSetVoiceDeviceMix(AXVPB* v, u32 device, u32 index, const u8* mix);  // 16 bytes a channel
void AXComputeLpfCoefs(u32 frequency, u16* a0, u16* b0);
void AXSetVoiceOffsets(AXVPB* v, const AXVoiceOffsets& offsets);
void AXSetVoiceCurrentOffset(AXVPB* v, u32 offset);
void AXSetVoiceLoopOffset(AXVPB* v, u32 offset);
void AXSetVoiceEndOffset(AXVPB* v, u32 offset);
// The Ex forms' first step: the samples address into the AXVPB, then a read-back.
void set_samples_then(AXVPB* v, u32 samples);
void AXSetVoiceSamplesAddr(AXVPB* v, u32 samples);
void AXGetVoiceOffsets(AXVPB* v, AXVoiceOffsets* out);
u32 AXGetVoiceCurrentOffsetEx(AXVPB* v, u32 samples);
u32 AXIsVoiceRunning(AXVPB* v);
u32 AXGetVoiceLoopCount(AXVPB* v);
u32 AXCheckVoiceOffsets(const AXVoiceOffsets& offsets);
}  // namespace snd_core
