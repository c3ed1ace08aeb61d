// The voice parameter exports: each writes the parameter copy (and the AXVPB where the console
// does), sets the voice's sync bits so the next frame carries the change to the mixer, and
// touches the voice's owner. Getters read the parameter copy.
#include "audio/voice_params.h"

#include <cmath>
#include <cstring>

#include "audio/ax.h"
#include "core/guest_memory.h"
#include "host/lib_support.h"

namespace snd_core {
namespace {
// Byte-wise OR into the guest field, as the console does it.
void set_flags(AXVPB* v, u32 bits) { v->syncFlags = v->syncFlags.value() | bits; }
void clear_flags(AXVPB* v, u32 bits) { v->syncFlags = v->syncFlags.value() & ~bits; }
void touch(AXVPB* v) { AXVoiceOwner_Touch(v); }
u32 guest_of(const void* p) { return p ? ks::mem::guest_address_of(p) : 0; }
// The game's record copied as it is into the parameters at `offset`, marked for the next sync.
void set_record(AXVPB* v, u32 offset, const u8* record, u32 size, u32 bit) {
  std::memcpy(reinterpret_cast<u8*>(params_of(v)) + offset, record, size);
  set_flags(v, bit);
  touch(v);
}

// Turns an offset counted from the samples address into an absolute position in the format's unit:
// nibbles for ADPCM, 16-bit samples for PCM16, bytes for PCM8. PCM16 samples at 0x10002000 with
// offset 0x100 give 0x08001000 + 0x100, stored as 0x0800 and 0x1100. The format comes from the
// parameter copy, so AXSetVoiceOffsets has to set it first.
void set_single(AXVPB* v, u32 offset, betype<u16>& hi, betype<u16>& lo, u32 bit) {
  AXVPBInternal_t* p = params_of(v);
  // The low 29 bits only; the upper three are the region, which AXSetVoiceOffsets keeps in
  // addressRegion.
  const u32 b = v->offsets.samples.value() & 0x1FFFFFFF;
  u32 position;
  switch (p->format.value()) {
    case 0: position = 2 * b + offset; break;
    case 10: position = b / 2 + offset; break;
    case 25: position = b + offset; break;
    default: position = b; break;
  }
  split(hi, lo, position);
  set_flags(v, bit);
  touch(v);
}
}  // namespace

void AXSetVoiceState(AXVPB* v, u32 state) {
  VoiceParamsGuard guard;
  if (v->playbackState == state) return;
  v->playbackState = state;
  params_of(v)->playbackState = u16(state);
  set_flags(v, sync::kState);
  touch(v);
  // AXVoice_SyncAll picks the request up in the next frame and clears it.
  if (state == 0) v->depopRequest = 1;
}

void AXSetVoiceType(AXVPB* v, u16 type) {
  VoiceParamsGuard guard;
  params_of(v)->voiceType = type;
  set_flags(v, sync::kType);
  touch(v);
}

void AXSetVoiceSrcType(AXVPB* v, u32 type) {
  VoiceParamsGuard guard;
  AXVPBInternal_t* p = params_of(v);
  if (type > 4) {
    lib_bridge::log_formatted(0, "AXSetVoiceSrcType(): Unsupported src type {}", type);
  } else if (type == 0) {
    p->srcSelect = 2;
  } else if (type == 1) {
    p->srcSelect = 1;
  } else {
    // Types 2 to 4 select coefficient set 0 to 2.
    p->srcSelect = 0;
    p->coefSelect = u16(type - 2);
  }
  set_flags(v, sync::kSrcType);
  touch(v);
}

// Stores the ratio as 16.16 fixed point: 1.5 becomes 0x18000, so whole 1 and fraction 0x8000.
// Zero, negative and NaN ratios give 0, and 8.0 is the upper limit. The bounds are checked on the
// float because converting an out-of-range float to u32 is undefined.
s32 AXSetVoiceSrcRatio(AXVPB* v, f32 ratio) {
  VoiceParamsGuard guard;
  AXVPBInternal_t* p = params_of(v);
  const f32 scaled = ratio * 65536.0f;
  u32 fixed = 0;
  if (scaled > 0.0f) fixed = scaled >= f32(0x80000) ? 0x80000u : u32(scaled);
  const u16 whole = u16((fixed >> 16) & 0xF), frac = u16(fixed & 0xFFFF);
  if (whole != p->srcRatioInt || frac != p->srcRatioFrac) {
    p->srcRatioInt = whole;
    p->srcRatioFrac = frac;
    set_flags(v, sync::kSrcRatio);
    touch(v);
  }
  return 0;
}

void AXSetVoiceSrc(AXVPB* v, const u8* src) {
  VoiceParamsGuard guard;
  // The 14 bytes hold the ratio, the position fraction and the history, so the separate ratio bit
  // has nothing left to carry.
  clear_flags(v, sync::kSrcRatio);
  set_record(v, 440, src, 14, sync::kSrc);
}

void AXSetVoiceVe(AXVPB* v, const u8* ve) {
  VoiceParamsGuard guard;
  set_record(v, 378, ve, 4, sync::kVe);
}

void AXSetVoiceAdpcm(AXVPB* v, const u8* adpcm) {
  VoiceParamsGuard guard;
  set_record(v, 400, adpcm, 36, sync::kAdpcm);
}

void AXSetVoiceAdpcmLoop(AXVPB* v, const u8* loop) {
  VoiceParamsGuard guard;
  AXVPBInternal_t* p = params_of(v);
  std::memcpy(reinterpret_cast<u8*>(p) + 454, loop, 2);
  // The loop history is taken only for voice type 0; for other types loopYn1 and loopYn2 keep
  // their values. The type therefore has to be set first.
  if (p->voiceType == 0) std::memcpy(reinterpret_cast<u8*>(p) + 456, loop + 2, 4);
  set_flags(v, sync::kAdpcmLoop);
  touch(v);
}

void AXSetVoiceLoop(AXVPB* v, u16 loop) {
  VoiceParamsGuard guard;
  v->offsets.loopFlag = loop;
  params_of(v)->loopFlag = loop;
  set_flags(v, sync::kLoop);
  touch(v);
}

void AXSetVoiceLpf(AXVPB* v, const u8* lpf) {
  VoiceParamsGuard guard;
  set_record(v, 460, lpf, 8, sync::kLpf);
}

void AXSetVoiceLpfCoefs(AXVPB* v, u16 a0, u16 b0) {
  VoiceParamsGuard guard;
  AXVPBInternal_t* p = params_of(v);
  p->lpfA0 = s16(a0);
  p->lpfB0 = s16(b0);
  set_flags(v, sync::kLpfCoefs);
  touch(v);
}

void AXSetVoiceBiquad(AXVPB* v, const u8* biquad) {
  VoiceParamsGuard guard;
  set_record(v, 468, biquad, 20, sync::kBiquad);
}

void AXSetVoiceBiquadCoefs(AXVPB* v, u16 b0, u16 b1, u16 b2, u16 a1, u16 a2) {
  VoiceParamsGuard guard;
  AXVPBInternal_t* p = params_of(v);
  p->biquadB0 = s16(b0);
  p->biquadB1 = s16(b1);
  p->biquadB2 = s16(b2);
  p->biquadA1 = s16(a1);
  p->biquadA2 = s16(a2);
  set_flags(v, sync::kBiquadCoefs);
  touch(v);
}

s32 AXSetVoiceDeviceMix(AXVPB* v, u32 device, u32 index, const u8* mix) {
  VoiceParamsGuard guard;
  if (!v) return -4;
  if (!mix) return -3;
  if (const s32 r = AXCheckDevice(device, index)) return r;
  AXVPBInternal_t* p = params_of(v);
  const u32 channels = device == 0 ? 6 : 4;
  u8* dest = device == 0 ? reinterpret_cast<u8*>(p->tvMix) : reinterpret_cast<u8*>(p->drcMix[index]);
  betype<u16>* masks = device == 0 ? p->tvBusMasks : p->drcBusMasks[index];
  u16 newMasks[4] = {};
  // A channel has four buses of a volume and a delta, 16 bytes in all. The bus masks are rebuilt
  // with two bits a channel: 0 silent, 1 constant volume, 3 ramping. On bus 0, volume 0x8000
  // without delta in channel 1 gives 1 << 2 and a delta in channel 2 gives 3 << 4, together 0x34.
  for (u32 c = 0; c < channels; ++c) {
    std::memcpy(dest + 16 * c, mix + 16 * c, 16);
    for (u32 b = 0; b < 4; ++b) {
      const u16 volume = ks::mem::load_be<u16>(mix + 16 * c + 4 * b);
      const u16 delta = ks::mem::load_be<u16>(mix + 16 * c + 4 * b + 2);
      const u16 mode = delta ? 3 : volume ? 1 : 0;
      newMasks[b] = u16(newMasks[b] | (mode << (2 * c)));
    }
  }
  for (u32 b = 0; b < 4; ++b) masks[b] = newMasks[b];
  set_flags(v, sync::kBusMasks | sync::kMixVolumes);
  touch(v);
  return 0;
}

// Computes a one-pole low-pass for a 32 kHz rate. The feedback weight is t - sqrt(t * t - 1),
// scaled by 32768; t is at least 1, so the root is real. For 8000 Hz the cosine is 0, t is 2 and
// the weight 0.26795, so b0 is 8780 and a0 is 0x7FFF - 8780 = 23987.
void AXComputeLpfCoefs(u32 frequency, u16* a0, u16* b0) {
  const f32 w = f32(frequency) / 32000.0f * 6.2831855f;
  const f32 t = 2.0f - std::cos(w);
  const f32 d = std::sqrt(t * t - 1.0f);
  const s32 e = s32(s64((d - t) * -32768.0f));
  if (b0) *b0 = u16(e);
  if (a0) *a0 = u16(e ^ 0x7FFF);
}

void AXSetVoiceOffsets(AXVPB* v, const AXVoiceOffsets& o) {
  VoiceParamsGuard guard;
  lib_bridge::log_formatted(10, "AXSetVoiceOffsets() -> Format: {0:04x} Current: {1:08x} End: {2:08x} Loop: {3:08x}",
                            o.format.value(), o.currentOffset.value(), o.endOffset.value(), o.loopOffset.value());
  const u32 s = o.samples;
  if (s == 0) {
    lib_bridge::log_typed(0, "AXSetVoiceOffsets(): Invalid sample address");
    return;
  }
  v->offsets = o;
  AXVPBInternal_t* p = params_of(v);
  u32 base, mask, region;
  const u32 current = o.currentOffset;
  // Picks the base in the format's unit, the mask for a position's upper half and the 512 MiB
  // region of the current sample. For PCM16 at 0x50002000 the base is 0x28001000 and the region 2;
  // a loop offset of 0x100 becomes 0x28001100, stored as 0x0800 and 0x1100. An unknown format
  // leaves the parameter copy and the sync bits untouched.
  switch (o.format.value()) {
    case 0: base = 2 * s, mask = 0x3FFF, region = (s + current / 2) >> 29; break;
    case 10: base = s / 2, mask = 0xFFF, region = (s + 2 * current) >> 29; break;
    case 25: base = s, mask = 0x1FFF, region = (s + current) >> 29; break;
    default: return;
  }
  auto store = [&](betype<u16>& hi, betype<u16>& lo, u32 offset) {
    const u32 position = base + offset;
    hi = u16((position >> 16) & mask);
    lo = u16(position);
  };
  p->loopFlag = o.loopFlag;
  p->format = o.format;
  p->addressRegion = u16(region);
  store(p->loopOffsetHi, p->loopOffsetLo, o.loopOffset);
  store(p->endOffsetHi, p->endOffsetLo, o.endOffset);
  store(p->currentOffsetHi, p->currentOffsetLo, current);
  if (o.format == 0) {
    // kOffsets carries the loop flag and all three positions, so their single bits are dropped.
    clear_flags(v, 0x800 | 0x1000 | 0x2000 | 0x4000);
    set_flags(v, sync::kOffsets);
  } else {
    // PCM uses no prediction: coefficients, scale and history are zeroed, and kAdpcm sends the
    // zeroed coefficients along with a gain chosen by format.
    std::memset(reinterpret_cast<u8*>(p) + 400, 0, 40);
    p->adpcmGain = u16(o.format == 10 ? 0x800 : 0x100);
    clear_flags(v, 0x800 | 0x1000 | 0x2000 | 0x4000 | 0x8000);
    set_flags(v, sync::kOffsets | sync::kAdpcm);
  }
  touch(v);
}

void AXSetVoiceCurrentOffset(AXVPB* v, u32 offset) {
  VoiceParamsGuard guard;
  v->offsets.currentOffset = offset;
  AXVPBInternal_t* p = params_of(v);
  set_single(v, offset, p->currentOffsetHi, p->currentOffsetLo, sync::kCurrentOffset);
}
void AXSetVoiceLoopOffset(AXVPB* v, u32 offset) {
  VoiceParamsGuard guard;
  v->offsets.loopOffset = offset;
  AXVPBInternal_t* p = params_of(v);
  set_single(v, offset, p->loopOffsetHi, p->loopOffsetLo, sync::kLoopOffset);
}
void AXSetVoiceEndOffset(AXVPB* v, u32 offset) {
  VoiceParamsGuard guard;
  v->offsets.endOffset = offset;
  AXVPBInternal_t* p = params_of(v);
  set_single(v, offset, p->endOffsetHi, p->endOffsetLo, sync::kEndOffset);
}

// Inverts the conversion of AXSetVoiceOffsets. The region bits go back on top of each stored
// position and the base comes off: for PCM16 in region 2, 0x08001100 | 2 << 28 = 0x28001100, less
// 0x28001000 is 0x100. Loop flag, format and samples address come from the AXVPB, and with an
// unknown format so do the offsets.
void AXGetVoiceOffsets(AXVPB* v, AXVoiceOffsets* out) {
  const AXVPBInternal_t* p = params_of(v);
  AXVoiceOffsets o = v->offsets;
  const u32 s = o.samples;
  const u32 r = p->addressRegion;
  u32 base = 0, bits = 0;
  bool convert = true;
  switch (p->format.value()) {
    case 0: base = 2 * s, bits = r << 30; break;
    case 10: base = s / 2, bits = (r & 7) << 28; break;
    case 25: base = s, bits = r << 29; break;
    default: convert = false; break;
  }
  if (convert) {
    o.loopOffset = (join(p->loopOffsetHi, p->loopOffsetLo) | bits) - base;
    o.endOffset = (join(p->endOffsetHi, p->endOffsetLo) | bits) - base;
    o.currentOffset = (join(p->currentOffsetHi, p->currentOffsetLo) | bits) - base;
  }
  if (out) *out = o;
  lib_bridge::log_formatted(
      10, "Retrieved voice offsets for voice {:08x} - base {:08x} current {:08x} loopFlag {:04x} loop {:08x} end {:08x}",
      guest_of(v), s, o.currentOffset.value(), o.loopFlag.value(), o.loopOffset.value(), o.endOffset.value());
}

void AXSetVoiceSamplesAddr(AXVPB* v, u32 samples) {
  VoiceParamsGuard guard;
  // The absolute positions do not move, so the offsets are recomputed against the new base: for
  // PCM8, moving samples from 0x1000 to 0x1400 turns offset 0x800 into 0x400.
  v->offsets.samples = samples;
  AXGetVoiceOffsets(v, &v->offsets);
}

u32 AXGetVoiceCurrentOffsetEx(AXVPB* v, u32 samples) {
  lib_assert(v != nullptr && samples != 0);
  v->offsets.samples = samples;
  AXVoiceOffsets scratch;
  AXGetVoiceOffsets(v, &scratch);
  v->offsets = scratch;
  return scratch.currentOffset;
}

void set_samples_then(AXVPB* v, u32 samples) {
  lib_assert(v != nullptr && samples != 0);
  v->offsets.samples = samples;
  AXVoiceOffsets scratch;
  AXGetVoiceOffsets(v, &scratch);
}

// Reads the parameter copy, so a start shows at once, while a stop made by the mixer shows after
// the next sync.
u32 AXIsVoiceRunning(AXVPB* v) { return params_of(v)->playbackState == 1 ? 1 : 0; }

// Infers loop passes by comparing the current position with the one stored by the previous call,
// so the count moves only when the game asks.
u32 AXGetVoiceLoopCount(AXVPB* v) {
  if (!v) return 0;
  const AXVPBInternal_t* p = params_of(v);
  LoopCounter& lc = loop_counter(v->index);
  u32 L, E, C, step;
  {
    // The frame writes the offsets as two halves under this lock; without it the halves of
    // two frames could combine.
    VoiceParamsGuard guard;
    L = join(p->loopOffsetHi, p->loopOffsetLo);
    E = join(p->endOffsetHi, p->endOffsetLo);
    C = join(p->currentOffsetHi, p->currentOffsetLo);
    step = p->srcSelect == 2 ? 0x10000u : join(p->srcRatioInt, p->srcRatioFrac);
  }
  const u32 N = AX_GetSamplesPerFrame();
  const u32 T = lc.lastPosition;
  u64 span = 0;
  if (step != 0 && E > L) {
    // Loop length in output samples. The shift is done in 64 bits because a length of 65536 or
    // more would overflow 32.
    span = (u64(E - L) << 16) / step;
    if (span == 0) span = 1;  // a step longer than the loop still passes it once per sample
  }
  if (E > L && step != 0 && span <= N) {
    // The loop fits into a frame, so one frame can pass it several times, which the position alone
    // cannot show. With a span of 48, T 12 past L and N at 96, (12 + 96) / 48 adds 2.
    lc.count += u32((T - L + N) / u32(span));
  } else if (T <= E && C >= L && (E < L || C < T)) {
    // For longer loops, the position either fell back within the loop or, when the loop start lies
    // behind the end, went from before the end to the start or beyond.
    lc.count += 1;
  }
  lc.lastPosition = C;
  return lc.count;
}

u32 AXCheckVoiceOffsets(const AXVoiceOffsets& o) {
  auto region = [&](u32 offset) {
    const u32 converted = o.format == 0 ? offset / 2 : o.format == 25 ? offset : 2 * offset;
    return (o.samples + converted) >> 29;
  };
  // A voice has one addressRegion for all three positions, so they have to lie in the same 512
  // MiB.
  const u32 a = region(o.loopOffset), b = region(o.endOffset), c = region(o.currentOffset);
  return a == b && b == c ? 1 : 0;
}
}  // namespace snd_core
