/*
 * Builds a multi-channel sound out of ordinary AX voices, tracked in a fixed table of guest
 * records. Acquiring claims a free record and then one voice per channel; the other calls reach
 * those voices through the guest addresses stored in the record. The inUse field alone decides
 * whether a record can be claimed, so AXMultiVoice_Init clears it throughout the table.
 */
#include "audio/multi_voice.h"

#include "audio/ax.h"
#include "audio/voice_params.h"
#include "bridge/sys_allocator.h"
#include "core/guest_memory.h"

namespace snd_core {
namespace {
SysAllocator<AXVPBMULTI, kMaxVoices, 32> s_multi;

// Yields null for an empty slot and for an address that voice_slot rejects, so callers must test
// the result.
AXVPB* member(const AXVPBMULTI* m, u32 k) {
  const u32 a = m->voices[k];
  if (!a) return nullptr;
  AXVPB* v = ks::mem::guest_ptr<AXVPB>(a);
  return voice_slot(v) >= 0 ? v : nullptr;
}
}  // namespace

AXVPBMULTI* multi_voice_records() { return s_multi.GetPtr(); }

void AXMultiVoice_Init() {
  for (u32 i = 0; i < kMaxVoices; ++i) s_multi[i].inUse = 0;
}

s32 AXAcquireMultiVoice(u32 priority, u32 callbackEx, u32 context, const u8* description, betype<u32>* out) {
  AXVPBMULTI* m = nullptr;
  for (u32 i = 0; i < kMaxVoices && !m; ++i)
    if (s_multi[i].inUse == 0u) m = &s_multi[i];
  if (!m) return -20;
  // The channel count is a big-endian u16 at byte 74. A null description counts as zero channels
  // and ends in -21.
  const u32 channels = description ? ks::mem::load_be<u16>(description + 74) : 0;
  if (channels < 1 || channels > 6) return -21;
  for (u32 k = 0; k < channels; ++k) m->voices[k] = 0;
  m->inUse = 1;
  for (u32 k = 0; k < channels; ++k) {
    AXVPB* v = AXAcquireVoiceEx(priority, callbackEx, context);
    if (!v) {
      // Undoes a partial acquisition: if the third voice fails (k = 2), voices 0 and 1 are freed
      // and the record becomes claimable again.
      for (u32 j = 0; j < k; ++j) {
        AXFreeVoice(ks::mem::guest_ptr<AXVPB>(m->voices[j]));
        m->voices[j] = 0;
      }
      m->inUse = 0;
      return -22;
    }
    m->voices[k] = ks::mem::guest_address_of(v);
  }
  m->voiceCount = channels;
  if (out) *out = ks::mem::guest_address_of(m);
  return 0;
}

void AXFreeMultiVoice(AXVPBMULTI* m) {
  const u32 count = m->voiceCount.value() & 0xFFFF;
  for (u32 k = 0; k < count && k < 6; ++k) {
    if (AXVPB* v = member(m, k)) AXFreeVoice(v);
    m->voices[k] = 0;
  }
  m->inUse = 0;
}

s32 AXGetMultiVoiceReformatBufferSize(u32 format, u32 channels, u32 samples, betype<u32>* out) {
  u32 size;
  switch (format) {
    // Rounds up to whole groups of 8 samples per channel: 20 samples on 2 channels give 24 * 2 =
    // 48.
    case 0: size = (samples + 7) / 8 * 8 * channels; break;
    case 10: size = samples; break;
    case 25: size = samples * 2; break;
    default: return -23;
  }
  if (out) *out = size;
  return 0;
}

u32 AXIsMultiVoiceRunning(AXVPBMULTI* m) {
  // A freed multi-voice has no member 0: it is not running.
  AXVPB* v = member(m, 0);
  return v ? AXIsVoiceRunning(v) : 0;
}

void for_each_member(AXVPBMULTI* m, const std::function<void(AXVPB*, u32)>& op) {
  const u32 count = m->voiceCount;
  for (u32 k = 0; k < count && k < 6; ++k)
    if (AXVPB* v = member(m, k)) op(v, k);
}
}  // namespace snd_core
