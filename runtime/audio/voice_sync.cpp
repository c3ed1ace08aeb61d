// Once per frame, under the voice list lock: chain the voices that take part in the frame,
// copy the parameter groups the game changed into the processing copy, and copy the state the
// mixer advances back into the parameter copy, where the game's queries read it.
#include <cstddef>
#include <cstring>

#include "audio/ax.h"
#include "core/guest_memory.h"

namespace snd_core {
namespace {
// Moves voice parameters between the copy the game's exports write and the copy the mixer works
// on. AXVoice_SyncAll visits the priority lists from 31 down to 1, links the voices that take part
// and calls AXVoice_SyncOne for them. There the sync bits pick the direction: set bits send the
// game's values in, clear bits bring state that the mixer advances back. The result is the
// processing record linked last, the head of the chain, once the free voices have been marked
// stopped.
void copy(AXVPBInternal_t* to, const AXVPBInternal_t* from, size_t offset, size_t length) {
  std::memcpy(reinterpret_cast<u8*>(to) + offset, reinterpret_cast<const u8*>(from) + offset, length);
}
// Expands to the offset and length arguments of copy.
#define KS_FIELD(field) offsetof(AXVPBInternal_t, field), sizeof(AXVPBInternal_t::field)

u32 guest_of(const void* p) { return p ? ks::mem::guest_address_of(p) : 0; }

// The processing record with the voice index of the parameter record at address.
u32 processing_twin(u32 param_address) {
  if (param_address == 0) return 0;
  const AXVPBInternal_t* params = param_records();
  const u32 base = guest_of(params);
  const u32 offset = param_address - base;
  // Unsigned, so an address below the table wraps to a large offset and fails the same test.
  if (offset >= sizeof(AXVPBInternal_t) * kMaxVoices) return 0;
  const u16 index = params[offset / sizeof(AXVPBInternal_t)].voiceIndex;
  return guest_of(&proc_records()[index % kMaxVoices]);
}
}  // namespace

// First brings the mixer's state back, then sends the game's changes in. State comes back only
// where the game has set nothing new, or the old value would overwrite the change before it was
// sent.
void AXVoice_SyncOne(AXVPB* v) {
  const u32 flags = v->syncFlags;
  const u32 i = v->index.value() % kMaxVoices;
  AXVPBInternal_t* P = &param_records()[i];
  AXVPBInternal_t* Q = &proc_records()[i];

  Q->prevHi = P->prevHi;
  Q->prevLo = P->prevLo;
  // P links parameter records, Q processing records, so the link is translated.
  Q->mixNext = processing_twin(P->mixNext);
  Q->mixerSelect = P->mixerSelect;
  Q->syncState = P->syncState;
  copy(Q, P, 662, 10);

  if (!(flags & sync::kState)) {
    v->playbackState = u32(Q->playbackState);
    P->playbackState = Q->playbackState;
  }
  if (!(flags & (sync::kOffsets | sync::kCurrentOffset))) {
    P->currentOffsetHi = Q->currentOffsetHi;
    P->currentOffsetLo = Q->currentOffsetLo;
  }
  if (!(flags & sync::kVe)) P->volume = Q->volume;
  if (!(flags & sync::kAdpcm)) copy(P, Q, 400, 40);
  if (!(flags & sync::kSrc)) {
    copy(P, Q, KS_FIELD(srcPosFrac));
    copy(P, Q, KS_FIELD(srcHistory));
  }

  // A voice being edited sends nothing yet. Its sync bits stay set, so its changes arrive together
  // in a later frame.
  if (AXVoiceOwner_IsOwned(v)) return;

  if (flags & sync::kSrcType) {
    copy(Q, P, KS_FIELD(srcSelect));
    copy(Q, P, KS_FIELD(coefSelect));
  }
  if (flags & sync::kBusMasks) {
    copy(Q, P, KS_FIELD(tvBusMasks));
    copy(Q, P, KS_FIELD(drcBusMasks));
    copy(Q, P, KS_FIELD(controllerBusMasks));
  }
  if (flags & sync::kMixVolumes) {
    copy(Q, P, KS_FIELD(tvMix));
    copy(Q, P, KS_FIELD(drcMix));
    copy(Q, P, KS_FIELD(controllerMix));
  }
  if (flags & sync::kState) copy(Q, P, KS_FIELD(playbackState));
  if (flags & sync::kType) copy(Q, P, KS_FIELD(voiceType));
  if (flags & sync::kUnk374) copy(Q, P, 374, 4);
  if (flags & sync::kVeDelta) {
    copy(Q, P, KS_FIELD(volumeDelta));
  } else if (flags & sync::kVe) {
    copy(Q, P, KS_FIELD(volume));
    copy(Q, P, KS_FIELD(volumeDelta));
  }
  if (flags & sync::kOffsets) {
    // 18 bytes from loopFlag to currentOffsetLo, format and region included, which covers the
    // single fields of the other branch.
    copy(Q, P, 382, 18);
  } else {
    if (flags & sync::kLoop) copy(Q, P, KS_FIELD(loopFlag));
    if (flags & sync::kLoopOffset) copy(Q, P, 388, 4);
    if (flags & sync::kEndOffset) copy(Q, P, 392, 4);
    if (flags & sync::kCurrentOffset) copy(Q, P, 396, 4);
  }
  // 36 bytes against the 40 brought back above: the mixer's adpcmYn1 and adpcmYn2 are not
  // overwritten.
  if (flags & sync::kAdpcm) copy(Q, P, 400, 36);
  // The full group replaces the position fraction and history too; a mere ratio change leaves both
  // running.
  if (flags & sync::kSrc)
    copy(Q, P, 440, 14);
  else if (flags & sync::kSrcRatio)
    copy(Q, P, 440, 4);
  if (flags & sync::kAdpcmLoop) copy(Q, P, 454, 6);
  if (flags & sync::kLpfCoefs)
    copy(Q, P, 464, 4);
  else if (flags & sync::kLpf)
    copy(Q, P, 460, 8);
  if (flags & sync::kBiquadCoefs)
    copy(Q, P, 478, 10);
  else if (flags & sync::kBiquad)
    copy(Q, P, 468, 20);
  if (flags & sync::kUnk328) copy(Q, P, 328, 2);
}

AXVPBInternal_t* AXVoice_SyncAll() {
  VoiceListGuard lock;
  VoiceParamsGuard paramsGuard;
  if (!voice_records()) return nullptr;
  AXVPBInternal_t* params = param_records();
  AXVPB* last = nullptr;
  for (u32 p = 31; p >= 1; --p) {
    for (AXVPB* v : AXVoiceList_Get(p)) {
      AXVPBInternal_t* P = &params[v->index.value() % kMaxVoices];
      AXVPBInternal_t* Q = &proc_records()[v->index.value() % kMaxVoices];
      P->mixerSelect = u16(v->mixerSelect.value());
      if (v->depopRequest != 0u) {
        AXVoice_Depop(Q);
        v->depopRequest = 0;
      }
      // A stopped voice still takes part while it has unsent changes; without them it is skipped
      // and unlinked.
      if (P->playbackState != 1 && v->syncFlags == 0u) {
        P->syncState = 2;
        Q->syncState = 2;
        P->prevHi = 0;
        P->prevLo = 0;
        continue;
      }
      P->syncState = 1;
      // A voice points to the one linked before it: with A at priority 31 and B at 5, B links to
      // A, and B is returned as the head.
      if (last) {
        const AXVPBInternal_t* R = &params[last->index.value() % kMaxVoices];
        P->prevHi = R->selfHi;
        P->prevLo = R->selfLo;
        P->mixNext = guest_of(R);
      } else {
        P->prevHi = 0;
        P->prevLo = 0;
        P->mixNext = 0;
      }
      AXVoice_SyncOne(v);
      if (!AXVoiceOwner_IsOwned(v)) {
        v->syncFlags = 0;
        v->depopRequest = 0;
      }
      last = v;
    }
  }
  for (AXVPB* v : AXVoiceList_GetFree()) {
    AXVPBInternal_t* P = &params[v->index.value() % kMaxVoices];
    AXVPBInternal_t* Q = &proc_records()[v->index.value() % kMaxVoices];
    if (v->depopRequest != 0u) {
      AXVoice_Depop(Q);
      v->depopRequest = 0;
    }
    v->playbackState = 0;
    P->syncState = Q->syncState = u16(2);
    P->playbackState = Q->playbackState = u16(0);
  }
  // Null when no voice takes part.
  return last ? &proc_records()[last->index.value() % kMaxVoices] : nullptr;
}
}  // namespace snd_core
