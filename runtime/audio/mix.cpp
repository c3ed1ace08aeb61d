// The voice mixer of one frame: every voice of the mixing chain is decoded, shaped and added
// into the TV and GamePad buses with ramped volumes; then the aux and frame callbacks run,
// the aux sends are stored, the processed aux returns come back into the TV main bus, and
// the main buses are added into the guest mix buffers.
#include <algorithm>
#include <cstring>

#include "audio/ax.h"
#include "audio/decode.h"
#include "core/guest_memory.h"

namespace snd_core {
namespace {
constexpr u32 kMaxSpf = 144;
// [bus][channel][sample] and [gamepad][bus][channel][sample]
alignas(64) f32 g_tvMixBuses[4][6][kMaxSpf];
alignas(64) f32 g_drcMixBuses[2][4][4][kMaxSpf];

// Adds the samples times the ramped volume; stores the volume reached back into the field.
// The ramp's volumes are multiples of 2^-15 well inside a float's precision, so adding the
// delta sample by sample gives exactly (volume + (i + 1) * delta) / 32768: computed that way
// the loop has no chain from one sample to the next and runs as vector code.
u16 ramp_add(f32* __restrict bus, const f32* __restrict x, u32 n, AXMixVolume& mix) {
  const s32 volume = mix.volume.value();
  const s32 delta = mix.delta.value();
  constexpr f32 kScale = 1.0f / 32768.0f;
  if (delta == 0) {
    const f32 v = f32(volume) * kScale;
    for (u32 i = 0; i < n; ++i) bus[i] += x[i] * v;
    return u16(volume);
  }
  for (u32 i = 0; i < n; ++i) bus[i] += x[i] * (f32(volume + s32(i + 1) * delta) * kScale);
  const u16 reached = u16(u32(volume + s32(n) * delta));
  mix.volume = reached;
  return reached;
}

void mix_voice(AXVPBInternal_t* q, const f32* x, u32 n) {
  for (u32 b = 0; b < 4; ++b) {
    const u16 mask = q->tvBusMasks[b];
    for (u32 c = 0; c < 6; ++c) {
      if ((mask >> (2 * c)) & 3)
        q->tvCurrentVolume[b][c] = ramp_add(g_tvMixBuses[b][c], x, n, q->tvMix[c][b]);
      else
        q->tvCurrentVolume[b][c] = 0;
    }
    const u16 drcMask = q->drcBusMasks[0][b];
    for (u32 c = 0; c < 4; ++c)
      if ((drcMask >> (2 * c)) & 3) ramp_add(g_drcMixBuses[0][b][c], x, n, q->drcMix[0][c][b]);
  }
}

void add_into_guest(betype<s32>* plane, const f32* bus, u32 n) {
  for (u32 i = 0; i < n; ++i) plane[i] = s32(u32(plane[i].value()) + u32(float_to_s32(bus[i])));
}
}  // namespace

void AXMix_ProcessVoices(AXVPBInternal_t* head) {
  const u32 n = AX_GetSamplesPerFrame();
  std::memset(g_tvMixBuses, 0, sizeof g_tvMixBuses);
  std::memset(g_drcMixBuses, 0, sizeof g_drcMixBuses);
  const bool clamping = ax_state().flavour == 1;
  alignas(64) f32 work[kMaxSpf];
  const AXVPBInternal_t* procBase = proc_records();
  const u32 procGuest = procBase ? ks::mem::guest_address_of(procBase) : 0;
  u32 visited = 0;
  for (AXVPBInternal_t* q = head; q && visited < kMaxVoices; ++visited) {
    AXMix_DecodeVoice(q, work, n);
    AXMix_ApplyEnvelope(q, work, n, clamping);
    AXMix_ApplyBiquad(q, work, n);
    AXMix_ApplyLpf(q, work, n);
    mix_voice(q, work, n);
    // The chain only ever links processing records; anything else ends it.
    const u32 next = q->mixNext;
    const u32 offset = next - procGuest;
    if (next == 0 || offset >= sizeof(AXVPBInternal_t) * kMaxVoices || offset % sizeof(AXVPBInternal_t)) break;
    q = ks::mem::guest_ptr<AXVPBInternal_t>(next);
  }

  AXAux_ProcessCallbacks();
  AXFrameCallbacks_Run();

  for (u32 k = 0; k < 3; ++k) {
    if (betype<s32>* send = AXAux_GetSendBuffer(0, 0, k))
      for (u32 c = 0; c < 6; ++c)
        for (u32 i = 0; i < n; ++i) send[c * n + i] = float_to_s32(g_tvMixBuses[k + 1][c][i]) >> 8;
  }
  for (u32 k = 0; k < 3; ++k) {
    if (const betype<s32>* ret = AXAux_GetReturnBuffer(0, 0, k)) {
      const f32 volume = f32(aux_tv_return_volume(k));
      for (u32 c = 0; c < 6; ++c)
        for (u32 i = 0; i < n; ++i)
          g_tvMixBuses[0][c][i] += f32(s32(u32(ret[c * n + i].value()) << 8)) * volume / 32768.0f;
    }
  }
  betype<s32>* tv = tv_mix();
  for (u32 c = 0; c < 6; ++c) add_into_guest(tv + c * n, g_tvMixBuses[0][c], n);
  betype<s32>* drc = drc_mix();
  for (u32 c = 0; c < 4; ++c) add_into_guest(drc + c * n, g_drcMixBuses[0][0][c], n);
  AXAux_SwapBuffers();
}
}  // namespace snd_core
