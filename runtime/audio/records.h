// The guest records of the AX voices: the 88-byte AXVPB the game holds, the two 704-byte
// internal copies (parameters written by the voice exports, processing state used by the
// mixer), the multi-voice record, and the sync-flag bits. All fields are big-endian.
#pragma once
#include <cstddef>

#include "base/types.h"
#include "core/betype.h"

namespace snd_core {
struct AXVoiceOffsets {
  betype<u16> format;  // 0 ADPCM, 10 PCM16, 25 PCM8
  betype<u16> loopFlag;
  betype<u32> loopOffset;
  betype<u32> endOffset;
  betype<u32> currentOffset;
  betype<u32> samples;  // guest address of the sample data
};
static_assert(sizeof(AXVoiceOffsets) == 20);

struct AXVPB {
  betype<u32> index;
  betype<u32> playbackState;
  betype<u32> unused08;
  betype<u32> mixerSelect;
  betype<u32> chainNext;
  betype<u32> unk20;
  betype<u32> unused24;
  betype<u32> priority;
  betype<u32> callback;
  betype<u32> userContext;
  betype<u32> syncFlags;
  betype<u32> depopRequest;
  betype<u32> itd;
  AXVoiceOffsets offsets;
  betype<u32> callbackEx;
  betype<u32> unk76;
  u8 unused80[8];
};
static_assert(sizeof(AXVPB) == 88);
static_assert(offsetof(AXVPB, offsets) == 52 && offsetof(AXVPB, callbackEx) == 72);

struct AXMixVolume {
  betype<u16> volume;  // 0x8000 = 1.0
  betype<s16> delta;   // per sample
};

struct AXVPBInternal_t {
  betype<u16> prevHi, prevLo;
  betype<u16> selfHi, selfLo;
  betype<u16> srcSelect;  // 0 four-tap family, 1 linear, 2 none
  betype<u16> coefSelect;
  betype<u16> mixerSelect;
  betype<u16> voiceType;
  betype<u16> tvBusMasks[4];
  betype<u16> drcBusMasks[2][4];
  AXMixVolume tvMix[6][4];      // [channel][bus]
  AXMixVolume drcMix[2][4][4];  // [gamepad][channel][bus]
  u8 controllerMix[64];
  betype<u16> unk328;
  u8 controllerBusMasks[32];
  betype<u16> playbackState;
  betype<u16> unk364;
  betype<u16> itdHi, itdLo;
  u8 unk370[8];
  betype<u16> volume;
  betype<s16> volumeDelta;
  betype<u16> loopFlag;
  betype<u16> format;
  betype<u16> addressRegion;
  betype<u16> loopOffsetHi, loopOffsetLo;
  betype<u16> endOffsetHi, endOffsetLo;
  betype<u16> currentOffsetHi, currentOffsetLo;
  betype<s16> adpcmCoefs[16];
  betype<u16> adpcmGain;
  betype<u16> adpcmPredScale;
  betype<s16> adpcmYn1;
  betype<s16> adpcmYn2;
  betype<u16> srcRatioInt;
  betype<u16> srcRatioFrac;
  betype<u16> srcPosFrac;
  betype<s16> srcHistory[4];
  betype<u16> loopPredScale;
  betype<s16> loopYn1;
  betype<s16> loopYn2;
  betype<u16> lpfOn;
  betype<s16> lpfYn1;
  betype<s16> lpfA0;
  betype<s16> lpfB0;
  betype<u16> biquadOn;
  betype<s16> biquadXn1, biquadXn2, biquadYn1, biquadYn2;
  betype<s16> biquadB0, biquadB1, biquadB2, biquadA1, biquadA2;
  betype<u16> tvCurrentVolume[4][6];  // [bus][channel]
  u8 unk536[106];
  betype<u16> unk642;
  u8 unused644[18];
  betype<u16> unk662[5];
  betype<u16> voiceIndex;
  betype<u16> syncState;  // 1 synced in the last frame, 2 skipped
  u8 unused676[8];
  betype<u32> mixNext;
  u8 unused688[16];
};
static_assert(sizeof(AXVPBInternal_t) == 704);
static_assert(offsetof(AXVPBInternal_t, tvMix) == 40 && offsetof(AXVPBInternal_t, drcMix) == 136);
static_assert(offsetof(AXVPBInternal_t, unk328) == 328 && offsetof(AXVPBInternal_t, playbackState) == 362);
static_assert(offsetof(AXVPBInternal_t, volume) == 378 && offsetof(AXVPBInternal_t, loopFlag) == 382);
static_assert(offsetof(AXVPBInternal_t, adpcmCoefs) == 400 && offsetof(AXVPBInternal_t, srcRatioInt) == 440);
static_assert(offsetof(AXVPBInternal_t, loopPredScale) == 454 && offsetof(AXVPBInternal_t, lpfOn) == 460);
static_assert(offsetof(AXVPBInternal_t, biquadOn) == 468 && offsetof(AXVPBInternal_t, biquadB0) == 478);
static_assert(offsetof(AXVPBInternal_t, tvCurrentVolume) == 488 && offsetof(AXVPBInternal_t, unk642) == 642);
static_assert(offsetof(AXVPBInternal_t, unk662) == 662 && offsetof(AXVPBInternal_t, voiceIndex) == 672);
static_assert(offsetof(AXVPBInternal_t, mixNext) == 684);

struct AXVPBItd {
  u8 data[64];
};

struct AXVPBMULTI {
  betype<u32> inUse;
  betype<u32> voiceCount;
  betype<u32> voices[6];
};
static_assert(sizeof(AXVPBMULTI) == 32);

// Bits of AXVPB::syncFlags: the parameter groups changed since the last frame.
namespace sync {
inline constexpr u32 kSrcType = 0x1, kBusMasks = 0x2, kState = 0x4, kType = 0x8, kMixVolumes = 0x10,
                     kReset20 = 0x20, kUnk374 = 0x40, kVe = 0x100, kVeDelta = 0x200, kOffsets = 0x400,
                     kLoop = 0x800, kLoopOffset = 0x1000, kEndOffset = 0x2000, kCurrentOffset = 0x4000,
                     kAdpcm = 0x8000, kSrc = 0x10000, kSrcRatio = 0x20000, kAdpcmLoop = 0x40000,
                     kLpf = 0x80000, kLpfCoefs = 0x100000, kBiquad = 0x200000, kBiquadCoefs = 0x400000,
                     kUnk328 = 0x800000;
}  // namespace sync

// A position stored as a high and a low half.
inline u32 join(u16 hi, u16 lo) { return (u32(hi) << 16) | lo; }
inline void split(betype<u16>& hi, betype<u16>& lo, u32 v) {
  hi = u16(v >> 16);
  lo = u16(v);
}

inline constexpr u32 kMaxVoices = 96;
}  // namespace snd_core
