#include "audio/decode.h"

#include <algorithm>
#include <cstring>

#include "audio/ax.h"
#include "core/guest_memory.h"
#include "host/lib_support.h"

namespace snd_core {
namespace {
s16 clamp16(s64 v) { return s16(std::clamp<s64>(v, -32768, 32767)); }

struct AdpcmState {
  u32 ps;
  s32 scale, c1, c2;
  void select(const AXVPBInternal_t* q, u32 predScale) {
    ps = predScale & 0xFF;
    scale = 1 << (ps & 0xF);
    const u32 k = (ps >> 4) & 7;
    c1 = q->adpcmCoefs[2 * k];
    c2 = q->adpcmCoefs[2 * k + 1];
  }
};

s16 adpcm_sample(const AdpcmState& st, s32 nibble, s32& h1, s32& h2) {
  const s64 v = (s64(st.c1) * h1 + s64(st.c2) * h2 + s64(nibble) * 2048 * st.scale + 1024) >> 11;
  const s16 s = clamp16(v);
  h2 = h1;
  h1 = s;
  return s;
}

s32 nibble_at(GuestReader& rd, u32 d, u32 p) {
  const u8 b = rd.byte(d + (p >> 1));
  const s32 n = (p & 1) ? (b & 0xF) : (b >> 4);
  return n >= 8 ? n - 16 : n;
}

template <bool kWholeFrames>
void decode_adpcm(AXVPBInternal_t* q, s16* out, u32 count) {
  if (q->playbackState == 0) {
    std::fill_n(out, count, s16(0));
    return;
  }
  const AXVPB& vpb = voice_records()[q->voiceIndex % kMaxVoices];
  const u32 d = vpb.offsets.samples;
  const u32 g = vpb.offsets.loopOffset;
  u32 e = vpb.offsets.endOffset;
  if ((e & 0xE) == 0) e |= 2;  // an end on a header nibble becomes the first sample nibble
  const u32 current = join(q->currentOffsetHi, q->currentOffsetLo);
  u32 p = current - join(q->loopOffsetHi, q->loopOffsetLo) + g;
  const u32 start = p;
  AdpcmState st;
  st.select(q, q->adpcmPredScale);
  s32 h1 = q->adpcmYn1, h2 = q->adpcmYn2;
  const bool looping = q->loopFlag != 0;
  GuestReader rd;
  u32 i = 0;
  while (i < count) {
    if ((p & 0xF) == 0) {
      st.select(q, rd.byte(d + (p >> 1)));
      p |= 2;
      if constexpr (kWholeFrames) {
        // The rest of the frame holds no end: 14 samples from 7 bytes without the end test.
        if (count - i >= 14 && e - (p & ~0xFu) > 15) {
          const u8* bytes = rd.span(d + (p >> 1), 7);
          if (bytes) {
            for (u32 k = 0; k < 7; ++k) {
              const s32 hi = s32(bytes[k] >> 4), lo = s32(bytes[k] & 0xF);
              out[i++] = adpcm_sample(st, hi >= 8 ? hi - 16 : hi, h1, h2);
              out[i++] = adpcm_sample(st, lo >= 8 ? lo - 16 : lo, h1, h2);
            }
            p += 14;
            continue;
          }
        }
      }
    }
    out[i++] = adpcm_sample(st, nibble_at(rd, d, p), h1, h2);
    if (p == e) {
      if (!looping) {
        q->playbackState = 0;
        std::fill(out + i, out + count, s16(0));
        break;
      }
      st.select(q, q->loopPredScale);
      p = g;
    } else {
      ++p;
    }
  }
  q->adpcmPredScale = u16(st.ps);
  q->adpcmYn1 = s16(h1);
  q->adpcmYn2 = s16(h2);
  const u32 moved = current + (p - start);
  split(q->currentOffsetHi, q->currentOffsetLo, moved);
}

// The rate converter's history as newest first, loaded from and stored to the record's
// order: ADPCM and PCM8 keep newest, 4th, 3rd, 2nd; PCM16 keeps 4th, 3rd, 2nd, newest.
struct History {
  s32 n[4];  // n[0] newest
  void push(s32 s) {
    n[3] = n[2];
    n[2] = n[1];
    n[1] = n[0];
    n[0] = s;
  }
};
History load_history(const AXVPBInternal_t* q, bool pcm16) {
  const s32 h0 = q->srcHistory[0], h1 = q->srcHistory[1], h2 = q->srcHistory[2], h3 = q->srcHistory[3];
  return pcm16 ? History{{h3, h2, h1, h0}} : History{{h0, h3, h2, h1}};
}
void store_history(AXVPBInternal_t* q, const History& h, bool pcm16) {
  const s32 order[4] = {h.n[0], h.n[3], h.n[2], h.n[1]};
  for (int k = 0; k < 4; ++k) q->srcHistory[k] = s16(pcm16 ? h.n[3 - k] : order[k]);
}

f32 interpolate(s32 sa, s32 sb, u32 f) {
  return f32((((sb * s32(f)) >> 7) + ((sa * s32(0x10000 - f)) >> 7)) >> 1);
}

// Runs the linear converter; next() yields one source sample.
template <bool kPcm16, typename Next>
void linear(AXVPBInternal_t* q, f32* out, u32 n, Next next) {
  const u32 r = join(q->srcRatioInt, q->srcRatioFrac);
  u32 f = q->srcPosFrac;
  History h = load_history(q, kPcm16);
  for (u32 i = 0; i < n; ++i) {
    f += r;
    while (f >= 0x10000) {
      h.push(next());
      f -= 0x10000;
    }
    out[i] = kPcm16 ? interpolate(h.n[3], h.n[2], f) : interpolate(h.n[1], h.n[0], f);
  }
  q->srcPosFrac = u16(f);
  store_history(q, h, kPcm16);
}

u32 region_bits(const AXVPBInternal_t* q) { return u32(q->addressRegion) << 29; }

// Byte addresses of a PCM voice's current, end and loop positions; units of 1 or 2 bytes.
struct PcmAddresses {
  u32 current, end, loop;
};
// The step after reading at address: one unit on, or at the end the loop or a stop.
void pcm_step(AXVPBInternal_t* q, u32& address, u32 end, u32 loop, u32 unit) {
  if (address != end)
    address += unit;
  else if (q->loopFlag != 0)
    address = loop;
  else
    q->playbackState = 0;
}
PcmAddresses pcm_addresses(const AXVPBInternal_t* q, u32 unit) {
  const u32 bits = region_bits(q);
  return {(unit * join(q->currentOffsetHi, q->currentOffsetLo)) | bits,
          (unit * join(q->endOffsetHi, q->endOffsetLo)) | bits, (unit * join(q->loopOffsetHi, q->loopOffsetLo)) | bits};
}
}  // namespace

void AXDecode_Adpcm(AXVPBInternal_t* q, s16* out, u32 count) { decode_adpcm<true>(q, out, count); }
void AXDecode_AdpcmPerSample(AXVPBInternal_t* q, s16* out, u32 count) { decode_adpcm<false>(q, out, count); }

void AXDecode_AdpcmDirect(AXVPBInternal_t* q, f32* out, u32 count) {
  lib_assert(count <= 1024);
  s16 samples[1024];
  AXDecode_Adpcm(q, samples, count);
  for (u32 i = 0; i < count; ++i) out[i] = f32(s32(samples[i]) * 256);
}

void AXDecode_AdpcmLinear(AXVPBInternal_t* q, f32* out, u32 n) {
  const u32 r = join(q->srcRatioInt, q->srcRatioFrac);
  const u64 needed = u64(r) * n + q->srcPosFrac;
  if (needed >= 0x10000000) {
    std::fill_n(out, n, 0.0f);
    lib_bridge::log_formatted(0, "Too many ADPCM samples to decode. ratio = {:08x}", r);
    return;
  }
  s16 scratch[4096];
  const u32 count = u32(needed >> 16);
  AXDecode_Adpcm(q, scratch, count);
  u32 k = 0;
  linear<false>(q, out, n, [&] { return s32(scratch[k < count ? k++ : count - 1]); });
}

void AXDecode_Pcm8Linear(AXVPBInternal_t* q, f32* out, u32 n) {
  GuestReader rd;
  // Plain locals: clang cannot capture structured bindings in the lambdas below.
  const PcmAddresses range = pcm_addresses(q, 1);
  u32 address = range.current;
  const u32 end = range.end, loop = range.loop;
  linear<false>(q, out, n, [&]() -> s32 {
    if (q->playbackState == 0) return 0;
    const s32 s = s32(s8(rd.byte(address))) * 256;
    pcm_step(q, address, end, loop, 1);
    return s;
  });
  split(q->currentOffsetHi, q->currentOffsetLo, address & 0x1FFFFFFF);
}

void AXDecode_Pcm16Linear(AXVPBInternal_t* q, f32* out, u32 n) {
  GuestReader rd;
  // Plain locals: clang cannot capture structured bindings in the lambdas below.
  const PcmAddresses range = pcm_addresses(q, 2);
  u32 address = range.current;
  const u32 end = range.end, loop = range.loop;
  s32 last = 0;
  linear<true>(q, out, n, [&]() -> s32 {
    if (q->playbackState == 0) return last;
    last = rd.be16(address);
    pcm_step(q, address, end, loop, 2);
    return last;
  });
  split(q->currentOffsetHi, q->currentOffsetLo, (address >> 1) & 0x0FFFFFFF);
}

void AXDecode_Pcm16Direct(AXVPBInternal_t* q, f32* out, u32 n) {
  if (q->playbackState == 0) {
    std::fill_n(out, n, 0.0f);
    return;
  }
  GuestReader rd;
  // Plain locals: clang cannot capture structured bindings in the lambdas below.
  const PcmAddresses range = pcm_addresses(q, 2);
  u32 address = range.current;
  const u32 end = range.end, loop = range.loop;
  const bool looping = q->loopFlag != 0;
  u32 i = 0;
  while (i < n) {
    // Up to the end address (or the end of the request) the samples are plain copies.
    const u32 run = std::min<u32>(n - i, address <= end ? (end - address) / 2 : n);
    if (run > 0) {
      if (const u8* bytes = rd.span(address, run * 2)) {
        for (u32 k = 0; k < run; ++k) out[i + k] = f32(s32(ks::mem::load_be<s16>(bytes + 2 * k)) * 256);
        i += run;
        address += 2 * run;
        continue;
      }
    }
    const s32 s = rd.be16(address);
    if (address == end) {
      if (!looping) {
        q->playbackState = 0;
        std::fill(out + i, out + n, 0.0f);
        break;
      }
      address = loop;
    } else {
      address += 2;
    }
    out[i++] = f32(s * 256);
  }
  split(q->currentOffsetHi, q->currentOffsetLo, (address >> 1) & 0x0FFFFFFF);
}

void AXMix_DecodeVoice(AXVPBInternal_t* q, f32* out, u32 n) {
  const u16 src = q->srcSelect, format = q->format;
  if (src == 2) {
    if (format == 0) return AXDecode_AdpcmDirect(q, out, n);
    if (format == 10) return AXDecode_Pcm16Direct(q, out, n);
  } else if (src <= 1) {
    if (format == 0) return AXDecode_AdpcmLinear(q, out, n);
    if (format == 10) return AXDecode_Pcm16Linear(q, out, n);
    if (format == 25) return AXDecode_Pcm8Linear(q, out, n);
  }
  // No decoder: silence, never the previous voice's samples.
  std::fill_n(out, n, 0.0f);
}

void AXMix_ApplyEnvelope(AXVPBInternal_t* q, f32* x, u32 n, bool clamping) {
  const u32 volume = q->volume;
  const s32 delta = q->volumeDelta;
  if (volume == 0x8000 && delta == 0) return;
  const u32 after = u32(s32(volume) + delta * s32(n)) & 0xFFFF;
  const bool clamp = clamping && !(volume <= 0x8000 && after <= 0x8000);
  // As in the mixer's ramp: adding the delta per sample is exact, so each sample's volume
  // is computed directly and the loops have no chain between samples.
  constexpr f32 kScale = 1.0f / 32768.0f;
  auto limit = [](f32 s) { return std::clamp(s, -8388608.0f, 8388352.0f); };
  if (delta == 0) {
    const f32 v = f32(volume) * kScale;
    if (clamp)
      for (u32 i = 0; i < n; ++i) x[i] = limit(x[i] * v);
    else
      for (u32 i = 0; i < n; ++i) x[i] *= v;
  } else {
    if (clamp)
      for (u32 i = 0; i < n; ++i) x[i] = limit(x[i] * (f32(s32(volume) + s32(i + 1) * delta) * kScale));
    else
      for (u32 i = 0; i < n; ++i) x[i] *= f32(s32(volume) + s32(i + 1) * delta) * kScale;
    q->volume = u16(after);
  }
}

void AXMix_ApplyBiquad(AXVPBInternal_t* q, f32* s, u32 n) {
  if (q->biquadOn == 0) return;
  const f32 b0 = f32(q->biquadB0) / 16384.0f, b1 = f32(q->biquadB1) / 16384.0f, b2 = f32(q->biquadB2) / 16384.0f;
  const f32 a1 = f32(q->biquadA1) / 16384.0f, a2 = f32(q->biquadA2) / 16384.0f;
  f32 xn1 = q->biquadXn1, xn2 = q->biquadXn2, yn1 = q->biquadYn1, yn2 = q->biquadYn2;
  for (u32 i = 0; i < n; ++i) {
    const f32 x = s[i] / 256.0f;
    const f32 y = b0 * x + b1 * xn1 + b2 * xn2 + a1 * yn1 + a2 * yn2;
    s[i] = y * 256.0f;
    xn2 = xn1;
    xn1 = x;
    yn2 = yn1;
    yn1 = std::clamp(y, -32768.0f, 32767.0f);
  }
  q->biquadXn1 = s16(std::clamp(xn1, -32768.0f, 32767.0f));
  q->biquadXn2 = s16(std::clamp(xn2, -32768.0f, 32767.0f));
  q->biquadYn1 = s16(yn1);
  q->biquadYn2 = s16(yn2);
}

void AXMix_ApplyLpf(AXVPBInternal_t* q, f32* s, u32 n) {
  if (q->lpfOn == 0) return;
  // A unity-DC one-pole low-pass: the feedback adds, and the history keeps the output in the
  // 16-bit scale, like the biquad's, so it carries from frame to frame.
  const f32 a0 = f32(q->lpfA0) / 32767.0f, b0 = f32(q->lpfB0) / 32767.0f;
  f32 y = f32(q->lpfYn1) * 256.0f;
  for (u32 i = 0; i < n; ++i) {
    y = a0 * s[i] + b0 * y;
    s[i] = y;
  }
  q->lpfYn1 = s16(std::clamp(y / 256.0f, -32768.0f, 32767.0f));
}
}  // namespace snd_core
