// The voice decoders: ADPCM (4-bit with a header byte every 8-byte frame), PCM16 and PCM8,
// direct or through the linear rate converter, plus the per-voice envelope and filters. They
// work on a voice's processing record in guest memory and read sample data through a
// GuestReader, so data past a region's end reads as silence instead of faulting.
#pragma once
#include "audio/records.h"
#include "base/types.h"

namespace snd_core {
// count 16-bit samples; advances the record's position and predictor state.
void AXDecode_Adpcm(AXVPBInternal_t* q, s16* out, u32 count);
// The same through the per-sample path only, for comparison with the whole-frame path.
void AXDecode_AdpcmPerSample(AXVPBInternal_t* q, s16* out, u32 count);
void AXDecode_AdpcmDirect(AXVPBInternal_t* q, f32* out, u32 count);
void AXDecode_AdpcmLinear(AXVPBInternal_t* q, f32* out, u32 n);
void AXDecode_Pcm8Linear(AXVPBInternal_t* q, f32* out, u32 n);
void AXDecode_Pcm16Linear(AXVPBInternal_t* q, f32* out, u32 n);
void AXDecode_Pcm16Direct(AXVPBInternal_t* q, f32* out, u32 n);
// Chooses the decoder by srcSelect and format; a voice without one gives silence.
void AXMix_DecodeVoice(AXVPBInternal_t* q, f32* out, u32 n);

void AXMix_ApplyEnvelope(AXVPBInternal_t* q, f32* samples, u32 n, bool clamping);
void AXMix_ApplyBiquad(AXVPBInternal_t* q, f32* samples, u32 n);
void AXMix_ApplyLpf(AXVPBInternal_t* q, f32* samples, u32 n);

// A float of the mixer's scale as a 32-bit integer: truncated through 64 bits, then wrapped.
inline s32 float_to_s32(f32 x) {
  if (!(x > -9.2e18f && x < 9.2e18f)) return x > 0 ? s32(-1) : 0;  // NaN and beyond 64 bits
  return s32(u32(u64(s64(x))));
}
}  // namespace snd_core
