// The 96 voices: their guest records, the free list and the 32 priority lists with
// acquisition, stealing and freeing, the voice reset, and the per-user and per-voice
// protection that keeps a frame from applying half-made changes.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <thread>

#include "audio/ax.h"
#include "bridge/services.h"
#include "bridge/sys_allocator.h"
#include "core/guest_memory.h"
#include "host/lib_support.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Hands voices to the game and tracks which thread may change them. AXVoice_Init has to run first:
// it lays out the records and puts all voices on the free list. AXAcquireVoiceEx moves one to a
// priority list or steals one, and AXFreeVoice moves it back. One lock guards the lists and a
// second, which nests, the parameters. AXUserBegin and AXVoiceBegin sections make voices owned,
// and the frame sync sends no parameter changes of an owned voice to the mixer.
#define KS_PAUSE() _mm_pause()
#else
#define KS_PAUSE() ((void)0)
#endif

namespace snd_core {
namespace {
SysAllocator<AXVPB, kMaxVoices, 32> s_voices;
SysAllocator<AXVPBInternal_t, kMaxVoices, 32> s_params;
SysAllocator<AXVPBInternal_t, kMaxVoices, 32> s_proc;
SysAllocator<AXVPBItd, kMaxVoices, 32> s_itd;

// A thread of 0 means no owner. count is the depth of AXVoiceBegin calls; it stays 0 when
// AXVoiceOwner_Touch claimed the voice, which AXUserEnd relies on.
struct Owner {
  u32 thread = 0;
  u32 count = 0;
};
struct UserEntry {
  u32 thread = 0;
  u32 count = 0;
};

struct VoiceState {
  std::atomic<u8> lock{0};
  AXVPB* voices = nullptr;
  AXVPBInternal_t* params = nullptr;
  AXVPBInternal_t* proc = nullptr;
  AXVPBItd* itd = nullptr;
  std::vector<AXVPB*> free;
  std::array<std::vector<AXVPB*>, 32> byPriority;
  std::array<Owner, kMaxVoices> owners{};
  std::vector<UserEntry> users;  // at most 96
  u32 defaultMixerSelect = 2;
  std::array<LoopCounter, kMaxVoices> loops{};
  std::atomic<bool> loggedBadVoice{false};
};
VoiceState g;

// Guest address of the running OS thread, or 0 when there is none; 0 also stands for no owner.
u32 calling_thread() {
  void* t = lib_bridge::current_os_thread();
  return t ? ks::mem::guest_address_of(t) : 0;
}
u32 guest_of(const void* p) { return p ? ks::mem::guest_address_of(p) : 0; }

void append_free(AXVPB* v) {
  lib_assert(v->priority != 0u);
  v->chainNext = 0;
  v->unk20 = 0;
  g.free.push_back(v);
}
// Appending keeps the list in order of arrival, so its front is the voice that has been there
// longest.
void append_priority(AXVPB* v, u32 p) {
  lib_assert(p >= 1 && p <= 31);
  v->chainNext = 0;
  v->unk20 = 0;
  v->priority = p;
  g.byPriority[p].push_back(v);
}
// The priority field names the list to search, so it must still hold the old value here.
void remove_from_priority(AXVPB* v) {
  const u32 p = v->priority;
  lib_assert(p >= 1 && p <= 31);
  auto& list = g.byPriority[p];
  list.erase(std::remove(list.begin(), list.end(), v), list.end());
}

// Searches the lists below p from the lowest up, so priority 1 finds none. From the oldest voice
// there it follows chainNext and takes the last voice of the chain. The callbacks run under the
// voice list lock, before the voice changes lists, and AXAcquireVoiceEx resets the voice
// afterwards.
AXVPB* steal_for(u32 p) {
  AXVPB* oldest = nullptr;
  for (u32 q = 1; q < p && !oldest; ++q)
    if (!g.byPriority[q].empty()) oldest = g.byPriority[q].front();
  if (!oldest) return nullptr;
  AXVPB* victim = oldest;
  // A chain that leaves the records is cut where it leaves them.
  for (u32 next = victim->chainNext; next;) {
    AXVPB* n = ks::mem::guest_ptr<AXVPB>(next);
    if (voice_slot(n) < 0) break;
    victim = n;
    next = victim->chainNext;
    if (victim == oldest) break;
  }
  lib_bridge::log_formatted(0, "Dropped voice {}", victim->index.value());
  if (victim->playbackState != 0u) victim->depopRequest = 1;
  if (const u32 cb = victim->callback) AX_CallGuest(cb, guest_of(victim));
  victim->unk76 = 0;
  if (const u32 cbx = victim->callbackEx) AX_CallGuest(cbx, guest_of(victim), victim->userContext, 0);
  remove_from_priority(victim);
  append_priority(victim, p);
  return victim;
}

s32 find_user(u32 thread) {
  for (s32 i = s32(g.users.size()) - 1; i >= 0; --i)
    if (g.users[size_t(i)].thread == thread) return i;
  return -1;
}
}  // namespace

AXVPB* voice_records() { return g.voices ? g.voices : s_voices.GetPtr(); }
AXVPBInternal_t* param_records() { return g.params ? g.params : s_params.GetPtr(); }
AXVPBInternal_t* proc_records() { return g.proc ? g.proc : s_proc.GetPtr(); }

// Gives the index of a pointer that lies exactly on a voice record, else -1. With 88-byte records,
// byte offset 176 is slot 2 and offset 100 is refused.
s32 voice_slot(const AXVPB* p) {
  const AXVPB* base = voice_records();
  if (base && p) {
    const auto offset = reinterpret_cast<const u8*>(p) - reinterpret_cast<const u8*>(base);
    if (offset >= 0 && offset < s64(sizeof(AXVPB) * kMaxVoices) && offset % sizeof(AXVPB) == 0)
      return s32(offset / sizeof(AXVPB));
  }
  if (!g.loggedBadVoice.exchange(true))
    lib_bridge::log_formatted(0, "AX: 0x{:08x} is not a voice; ignored", p ? guest_of(p) : 0u);
  return -1;
}

void voice_list_lock() {
  // Guest callbacks run under this lock and may be switched out at a reschedule point; a
  // guest thread waiting on the same core must give the core up, or the holder never resumes.
  // A yield lets equal priorities run; a short sleep lets lower ones run too.
  for (u32 tries = 0;; ++tries) {
    // The plain load keeps waiters off the costlier exchange while the lock is held; acquire pairs
    // with the release in voice_list_unlock. The lock does not nest: a thread that takes it twice
    // waits forever.
    if (g.lock.load(std::memory_order_relaxed) == 0 && g.lock.exchange(1, std::memory_order_acquire) == 0) return;
    if (tries < 64) {
      KS_PAUSE();
    } else if (lib_bridge::current_cpu()) {
      if (tries % 4 == 3)
        lib_bridge::sleep_ticks(31'078);  // half a millisecond
      else
        lib_bridge::yield();
    } else {
      std::this_thread::yield();
    }
  }
}
void voice_list_unlock() { g.lock.store(0, std::memory_order_release); }

namespace {
std::atomic<u32> g_params_lock{0};
thread_local u32 t_params_depth = 0;
}  // namespace

void voice_params_lock() {
  // Only a thread's outermost call takes the lock, so a function holding it may call another that
  // locks too. Each lock needs its unlock, or the depth never returns to 0.
  if (t_params_depth++ != 0) return;
  for (u32 tries = 0;; ++tries) {
    if (g_params_lock.load(std::memory_order_relaxed) == 0 &&
        g_params_lock.exchange(1, std::memory_order_acquire) == 0)
      return;
    if (tries < 64)
      KS_PAUSE();
    else
      std::this_thread::yield();
  }
}

void voice_params_unlock() {
  if (--t_params_depth == 0) g_params_lock.store(0, std::memory_order_release);
}

void AXVoice_Init() {
  VoiceListGuard lock;
  g.voices = s_voices.GetPtr();
  g.params = s_params.GetPtr();
  g.proc = s_proc.GetPtr();
  g.itd = s_itd.GetPtr();
  if (g.params) std::memset(g.params, 0, sizeof(AXVPBInternal_t) * kMaxVoices);
  if (g.proc) std::memset(g.proc, 0, sizeof(AXVPBInternal_t) * kMaxVoices);
  if (g.itd) std::memset(g.itd, 0, sizeof(AXVPBItd) * kMaxVoices);
  if (g.voices) std::memset(g.voices, 0, sizeof(AXVPB) * kMaxVoices);
  lib_assert(g.voices && g.params && g.proc);
  g.free.clear();
  for (auto& l : g.byPriority) l.clear();
  for (u32 i = 0; i < kMaxVoices; ++i) {
    AXVPB* v = &g.voices[i];
    v->callbackEx = 0;
    v->itd = guest_of(g.itd ? &g.itd[i] : nullptr);
    v->callback = 0;
    v->index = i;
    // Needs the index set above, which picks the loop counter to clear.
    AXVoice_ResetParameters(v);
    for (AXVPBInternal_t* copy : {&g.params[i], &g.proc[i]}) {
      split(copy->prevHi, copy->prevLo, i + 1 < kMaxVoices ? guest_of(&g.proc[i + 1]) : 0);
      copy->voiceIndex = u16(i);
      // Both copies hold the address of the processing record; AXVoice_SyncAll reads it from the
      // parameter copy to link voices.
      split(copy->selfHi, copy->selfLo, guest_of(&g.proc[i]));
      split(copy->itdHi, copy->itdLo, v->itd);
    }
    v->priority = 1;
    append_free(v);
  }
}

void AXVoice_Shutdown() {
  // Under the lock, so a frame never walks lists that are being emptied.
  VoiceListGuard lock;
  g.free.clear();
  for (auto& l : g.byPriority) l.clear();
  if (g.params) std::memset(g.params, 0, sizeof(AXVPBInternal_t) * kMaxVoices);
  if (g.proc) std::memset(g.proc, 0, sizeof(AXVPBInternal_t) * kMaxVoices);
  if (g.itd) std::memset(g.itd, 0, sizeof(AXVPBItd) * kMaxVoices);
  if (g.voices) std::memset(g.voices, 0, sizeof(AXVPB) * kMaxVoices);
}

// Runs at start-up, on acquisition and on release. It leaves depopRequest alone, so a request made
// just before the reset still reaches the next frame.
void AXVoice_ResetParameters(AXVPB* v) {
  AXVPBInternal_t* p = params_of(v);
  v->playbackState = 0;
  // Replaces the pending bits. Among those set are kState, kSrc, kLpf, kBiquad and kUnk328, so the
  // next sync carries these groups into the processing copy.
  v->syncFlags = 0x18A90024;
  p->unk642 = 0;
  p->unk328 = 0;
  p->biquadOn = 0;
  p->lpfOn = 0;
  p->playbackState = 0;
  p->unk364 = 0;
  p->mixerSelect = u16(g.defaultMixerSelect);
  v->mixerSelect = g.defaultMixerSelect;
  g.loops[v->index.value() % kMaxVoices] = {};
  p->srcSelect = 0;
  std::memset(p->controllerBusMasks, 0, sizeof p->controllerBusMasks);
  std::memset(p->tvBusMasks, 0, sizeof p->tvBusMasks);
  std::memset(p->drcBusMasks, 0, sizeof p->drcBusMasks);
  p->srcPosFrac = 0;
  std::memset(p->srcHistory, 0, sizeof p->srcHistory);
  std::memset(reinterpret_cast<u8*>(p) + 488, 0, 642 - 488);
}

AXVPB* AXAcquireVoiceEx(u32 priority, u32 callbackEx, u32 userContext) {
  lib_assert(priority >= 1 && priority <= 31);
  VoiceListGuard lock;
  AXVPB* v = nullptr;
  if (!g.free.empty()) {
    // The voice freed last is reused first; right after AXVoice_Init that is index 95.
    v = g.free.back();
    g.free.pop_back();
    append_priority(v, priority);
  } else {
    v = steal_for(priority);
    if (!v) return nullptr;
  }
  v->userContext = userContext;
  v->callback = 0;
  v->callbackEx = callbackEx;
  AXVoice_ResetParameters(v);
  return v;
}

AXVPB* AXAcquireVoice(u32 priority, u32 callback, u32 userContext) {
  AXVPB* v = AXAcquireVoiceEx(priority, 0, userContext);
  if (v) {
    // AXAcquireVoiceEx clears callback, so it is stored afterwards.
    v->callback = callback;
    v->userContext = userContext;
  }
  return v;
}

void AXFreeVoice(AXVPB* v) {
  lib_assert(v != nullptr);
  const s32 slot = voice_slot(v);
  if (slot < 0) return;
  VoiceListGuard lock;
  // A free voice keeps its priority, so only the free list tells a second free apart; one
  // voice twice in the free list would be handed out twice.
  if (v->priority == 0u || std::find(g.free.begin(), g.free.end(), v) != g.free.end()) {
    lib_bridge::log_typed(0, "AXFreeVoice() called on free voice");
    return;
  }
  // Drops ownership at whatever depth; otherwise the sync would hold back the parameters of the
  // voice's next user.
  g.owners[size_t(slot)] = {};
  remove_from_priority(v);
  // Tested before the reset, which sets playbackState to 0.
  if (v->playbackState != 0u) v->depopRequest = 1;
  AXVoice_ResetParameters(v);
  v->callback = 0;
  v->callbackEx = 0;
  append_free(v);
}

// Returns the live list, so the caller must hold the voice list lock while using it.
std::vector<AXVPB*>& AXVoiceList_Get(u32 priority) {
  lib_assert(priority >= 1 && priority <= 31);
  return g.byPriority[priority];
}
std::vector<AXVPB*>& AXVoiceList_GetFree() { return g.free; }

bool AXVoiceOwner_IsOwned(const AXVPB* v) { return g.owners[v->index.value() % kMaxVoices].thread != 0; }

// Claims an unowned voice for the calling thread, but only while some thread is inside an
// AXUserBegin section and no frame is busy. count stays 0, so AXUserEnd can release the claim.
void AXVoiceOwner_Touch(AXVPB* v) {
  Owner& o = g.owners[v->index.value() % kMaxVoices];
  if (!g.users.empty() && !AX_IsFrameBusy() && o.thread == 0) o.thread = calling_thread();
}

void AXVoice_Depop(AXVPBInternal_t*) {}
u32& default_mixer_select() { return g.defaultMixerSelect; }
LoopCounter& loop_counter(u32 index) { return g.loops[index % kMaxVoices]; }

s32 AXUserBegin() {
  if (AX_IsFrameBusy()) return -2;
  const u32 self = calling_thread();
  if (const s32 i = find_user(self); i >= 0) return s32(++g.users[size_t(i)].count);
  if (g.users.size() >= kMaxVoices) return -4;
  g.users.push_back({self, 1});
  return 1;
}

// Returns the number of sections the thread still has open, 0 when the last one ended, or -3 if it
// had none.
s32 AXUserEnd() {
  if (AX_IsFrameBusy()) return -2;
  const u32 self = calling_thread();
  const s32 i = find_user(self);
  if (i < 0) return -3;
  UserEntry& e = g.users[size_t(i)];
  if (--e.count != 0) return s32(e.count);
  // An ended entry leaves the table wherever it stands: a non-LIFO end on two threads would
  // otherwise keep the table non-empty and every touched voice owned for ever.
  g.users.erase(g.users.begin() + i);
  // Releases the voices claimed by touching; those inside an AXVoiceBegin stay owned until their
  // AXVoiceEnd.
  for (Owner& o : g.owners)
    if (o.thread == self && o.count == 0) o.thread = 0;
  return 0;
}

bool AXUserIsProtected() { return !g.users.empty(); }

// Returns the new depth, or -1 when another thread owns the voice. A voice this thread has already
// claimed by touching has count 0, so its first begin also gives 1.
s32 AXVoiceBegin(AXVPB* v) {
  if (!v) {
    lib_bridge::log_typed(0, "AXVoiceBegin(): Invalid voice");
    return -1;
  }
  if (v->index >= kMaxVoices) {
    lib_bridge::log_typed(0, "AXVoiceBegin(): Invalid voice index");
    return -1;
  }
  if (AX_IsFrameBusy()) return -2;
  const u32 self = calling_thread();
  Owner& o = g.owners[v->index];
  if (o.thread) {
    if (o.thread != self) return -1;
    return s32(++o.count);
  }
  o = {self, 1};
  return 1;
}

s32 AXVoiceEnd(AXVPB* v) {
  if (!v || v->index >= kMaxVoices) return -1;
  if (AX_IsFrameBusy()) return -2;
  const u32 self = calling_thread();
  Owner& o = g.owners[v->index];
  if (o.thread != self) return o.thread ? -1 : -3;
  if (o.count != 0 && --o.count > 0) return s32(o.count);
  // Inside a user section the voice stays owned with count 0, and AXUserEnd releases it.
  if (find_user(self) < 0) o.thread = 0;
  return 0;
}

bool AXVoiceIsProtected(AXVPB* v) {
  const u32 caller = AX_IsFrameBusy() ? 0 : calling_thread();
  return g.owners[v->index.value() % kMaxVoices].thread != caller;
}
}  // namespace snd_core
