// One AX frame: sync the voices, mix them, prepare the TV and GamePad mixes for the game's
// final-mix callbacks (shifted to the 16-bit range and, at 32 kHz, upsampled to 48 kHz before
// or after the callback), remix, and hand the 48 kHz output to the output stage.
#include <atomic>
#include <cstring>
#include <thread>

#include "audio/ax.h"
#include "audio/decode.h"
#include "bridge/services.h"
#include "bridge/sys_allocator.h"
#include "core/guest_memory.h"
#include "core/os/scheduler.h"
#include "core/os/thread.h"
#include "host/lib_support.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#define KS_PAUSE() _mm_pause()
#else
#define KS_PAUSE() ((void)0)
#endif

namespace snd_core {
// True from the moment AX_ProcessFrame holds the frame guard until the output has been submitted.
std::atomic<bool> g_axFrameBusy{false};

namespace {
// The record a final-mix callback gets by guest address, so field order and big-endian types are
// fixed. The two records lie side by side, the GamePad's 12 bytes after the TV's.
struct AXFINALMIXCBPARAM {
  betype<u32> channelTable;
  betype<u16> inputChannelCount;
  betype<u16> sampleCount;
  betype<u16> deviceCount;
  betype<u16> outputChannelCount;
};
static_assert(sizeof(AXFINALMIXCBPARAM) == 12);

using Samples = betype<s32>;
// Planar buffers in guest memory, since callbacks reach them through the address tables: 864 is 6
// channels of 144 samples, 1152 is 8 channels of 144.
SysAllocator<Samples, 864, 32> s_tvMix;
SysAllocator<Samples, 1152, 32> s_drcMix;
SysAllocator<Samples, 864, 32> s_tvStaging;
SysAllocator<Samples, 1152, 32> s_drcStaging;
SysAllocator<Samples, 864, 32> s_tvOutput;
SysAllocator<Samples, 1152, 32> s_drcOutput;
SysAllocator<betype<u32>, 6, 32> s_tvTable;
SysAllocator<betype<u32>, 8, 32> s_drcTable;
SysAllocator<AXFINALMIXCBPARAM, 2, 32> s_params;  // TV, DRC

struct FrameState {
  // Set by game threads while the frame runs: the frame reads each once.
  std::atomic<u32> tvUpsampleStage{0};
  std::atomic<u32> drcUpsampleStage{0};
  std::atomic<u32> tvCallback{0};
  std::atomic<u32> drcCallback{0};
  // The last input sample of each channel, carried into the next frame so that interpolation runs
  // on across the frame boundary. The GamePad's first index picks a group of four channels.
  s32 tvHistory[6] = {};
  s32 drcHistory[2][4] = {};
};
FrameState g;

// The frame lock's holder: the guest thread, or for a host thread a word of its own (guest
// threads of one core share their host thread).
std::atomic<const void*> g_frameOwner{nullptr};
u32 g_frameDepth = 0;  // changed by the holder only
const void* frame_lock_holder() {
  if (const ks::os::Thread* t = ks::os::current_thread()) return t;
  // Each host thread has its own copy, so the address alone identifies the thread; the value is
  // never read.
  static thread_local char host_thread;
  return &host_thread;
}

u32 guest_of(const void* p) { return ks::mem::guest_address_of(p); }

// The shift is arithmetic and rounds down: 511 becomes 1 and -1 stays -1.
void shift_into(Samples* to, const Samples* from, u32 count) {
  for (u32 i = 0; i < count; ++i) to[i] = from[i].value() >> 8;
}
void point_table(betype<u32>* table, Samples* base, u32 channels, u32 stride) {
  for (u32 c = 0; c < channels; ++c) table[c] = guest_of(base + c * stride);
}
}  // namespace

// At one frame per 3 ms, 144 samples are 48 kHz and 96 are 32 kHz.
u32 AX_GetSamplesPerFrame() { return ax_state().renderer == 1 ? 144 : 96; }

betype<s32>* tv_mix() { return s_tvMix.GetPtr(); }
betype<s32>* drc_mix() { return s_drcMix.GetPtr(); }
betype<s32>* tv_output() { return s_tvOutput.GetPtr(); }
betype<s32>* drc_output() { return s_drcOutput.GetPtr(); }
u16 tv_final_mix_input_channels() { return s_params[0].inputChannelCount; }
u16 drc_final_mix_input_channels() { return s_params[1].inputChannelCount; }

// A recursive lock: the holder may take it again and must unlock as often as it locked.
void AX_FrameLock() {
  const void* me = frame_lock_holder();
  // Only the holder itself can have stored this value, so on a match the depth can be raised
  // without a race.
  if (g_frameOwner.load(std::memory_order_acquire) == me) {
    ++g_frameDepth;
    return;
  }
  // A frame calls guest callbacks that may be switched out, so a guest thread waiting here
  // gives its core up, or the holder never resumes.
  for (u32 tries = 0;; ++tries) {
    // Set anew on every try, because a failed exchange overwrites it with the owner it found.
    const void* none = nullptr;
    if (g_frameOwner.compare_exchange_weak(none, me, std::memory_order_acquire, std::memory_order_relaxed)) {
      g_frameDepth = 1;
      return;
    }
    // Spins 64 times for a short hold. After that a guest thread yields, sleeping on every fourth
    // try; a scheduler thread without a guest CPU state yields under the scheduler lock, and a
    // plain host thread yields to the host.
    if (tries < 64) {
      KS_PAUSE();
    } else if (lib_bridge::current_cpu()) {
      if (tries % 4 == 3)
        lib_bridge::sleep_ticks(31'078);
      else
        lib_bridge::yield();
    } else if (ks::os::Thread* self = ks::os::current_thread()) {
      ks::os::SchedLock lock;
      ks::os::yield_current(self);
    } else {
      std::this_thread::yield();
    }
  }
}

void AX_FrameUnlock() {
  // The depth must drop before the release store, since the next holder sets it as soon as the
  // owner is null.
  if (--g_frameDepth == 0) g_frameOwner.store(nullptr, std::memory_order_release);
}

// Works only on a thread with a guest CPU state, and overwrites r3 to r5 with the arguments.
void AX_CallGuest(u32 function, u32 r3, u32 r4, u32 r5) {
  BridgeCpuState* s = lib_bridge::current_cpu();
  lib_assert(s != nullptr);
  s->gpr[3] = r3;
  s->gpr[4] = r4;
  s->gpr[5] = r5;
  lib_bridge::call_guest(function);
}

// Zero upsamples before the final-mix callback, any other value after it. The value is stored
// unchecked and takes effect with the next frame that loads it.
s32 AXSetDeviceUpsampleStage(u32 device, u32 value) {
  if (device == 0)
    g.tvUpsampleStage = value;
  else if (device == 1)
    g.drcUpsampleStage = value;
  else
    return -1;
  return 0;
}
s32 AXGetDeviceUpsampleStage(u32 device, u32* value) {
  if (device > 1) return -1;
  if (value) *value = device == 0 ? g.tvUpsampleStage.load() : g.drcUpsampleStage.load();
  return 0;
}
// Function 0 removes the callback, as the frame calls only non-zero addresses.
s32 AXRegisterDeviceFinalMixCallback(u32 device, u32 function) {
  if (device == 0)
    g.tvCallback = function;
  else if (device == 1)
    g.drcCallback = function;
  else
    return -1;
  return 0;
}
s32 AXGetDeviceFinalMixCallback(u32 device, u32* function) {
  if (device > 1) return -1;
  if (function) *function = device == 0 ? g.tvCallback.load() : g.drcCallback.load();
  return 0;
}
void clear_final_mix_callbacks() {
  g.tvCallback = 0;
  g.drcCallback = 0;
}

// Also clears the frame callbacks and, through AXFrameCallbacks_Reset, the final-mix callbacks.
void AXOut_Reset() {
  g.tvUpsampleStage = 0;
  g.drcUpsampleStage = 0;
  std::memset(g.tvHistory, 0, sizeof g.tvHistory);
  std::memset(g.drcHistory, 0, sizeof g.drcHistory);
  AXFrameCallbacks_Reset();
}

// Turns each pair of samples into three, so 96 become 144. With a previous sample of 0, the pair
// 300 and 600 gives about 100, exactly 300 and about 500. Source and destination must not overlap,
// because the output runs ahead of the input still to be read.
u32 AXFinalMix_Upsample(const betype<s32>* source, betype<s32>* destination, s32* history, u32 n, bool shift,
                        u32 channels) {
  const u32 outPerChannel = 3 * (n / 2);
  const f32 kTwoThirds = 0.6666667f, kOneThird = 0.3333333f;
  for (u32 c = 0; c < channels; ++c) {
    f32 prev = f32(history[c]);
    const betype<s32>* in = source + c * n;
    betype<s32>* out = destination + c * outPerChannel;
    for (u32 i = 0; i + 1 < n; i += 2) {
      const f32 s0 = f32(in[i].value()), s1 = f32(in[i + 1].value());
      s32 y0 = float_to_s32(prev * kTwoThirds + s0 * kOneThird);
      s32 y1 = in[i].value();
      s32 y2 = float_to_s32(s1 * kTwoThirds + s0 * kOneThird);
      if (shift) {
        y0 >>= 8;
        y1 >>= 8;
        y2 >>= 8;
      }
      out[3 * (i / 2)] = y0;
      out[3 * (i / 2) + 1] = y1;
      out[3 * (i / 2) + 2] = y2;
      prev = s1;
    }
    // Kept before any shift, in the scale of the source.
    if (n) history[c] = in[n - 1].value();
  }
  return outPerChannel;
}

// Filled again for each frame, since a callback is given the records' address and can write to
// them. AXFinalMix_Process then sets the channel table and the final sample count.
void AXFinalMix_PrepareParams() {
  const u16 spf = u16(AX_GetSamplesPerFrame());
  s_params[0] = {0, 6, spf, 1, 6};
  s_params[1] = {0, 4, spf, 2, 4};
}

// Each device takes one of two paths. At 48 kHz, or with a non-zero stage, the callback works on
// the staging buffer, which is copied or upsampled into the output afterwards. Otherwise the mix
// is upsampled first and the callback edits the output buffer in place.
void AXFinalMix_Process() {
  const u32 spf = AX_GetSamplesPerFrame();
  const bool r48 = ax_state().renderer == 1;
  AXFINALMIXCBPARAM& tv = s_params[0];
  AXFINALMIXCBPARAM& drc = s_params[1];
  // Each read once: a game thread changing one mid-frame must not split the frame's path.
  const u32 tvStage = g.tvUpsampleStage.load(), drcStage = g.drcUpsampleStage.load();
  const u32 tvCallback = g.tvCallback.load(), drcCallback = g.drcCallback.load();
  if (r48 || tvStage) {
    shift_into(s_tvStaging, s_tvMix, 6 * spf);
    point_table(s_tvTable, s_tvStaging, 6, spf);
    tv.sampleCount = u16(spf);
  } else {
    AXFinalMix_Upsample(s_tvMix, s_tvOutput, g.tvHistory, spf, true, 6);
    point_table(s_tvTable, s_tvOutput, 6, 144);
    tv.sampleCount = 144;
  }
  tv.channelTable = s_tvTable.GetMPTR();
  if (r48 || drcStage) {
    shift_into(s_drcStaging, s_drcMix, 8 * spf);
    point_table(s_drcTable, s_drcStaging, 8, spf);
    drc.sampleCount = u16(spf);
  } else {
    AXFinalMix_Upsample(s_drcMix, s_drcOutput, g.drcHistory[0], spf, true, 4);
    AXFinalMix_Upsample(s_drcMix.GetPtr() + 4 * spf, s_drcOutput.GetPtr() + 4 * 144, g.drcHistory[1], spf, true, 4);
    point_table(s_drcTable, s_drcOutput, 8, 144);
    drc.sampleCount = 144;
  }
  drc.channelTable = s_drcTable.GetMPTR();

  if (tvCallback) AX_CallGuest(tvCallback, s_params.GetMPTR());
  if (drcCallback) AX_CallGuest(drcCallback, s_params.GetMPTR() + sizeof(AXFINALMIXCBPARAM));

  if (r48) {
    // The callback's edits are in staging, so this copy must come after the calls.
    std::memcpy(s_tvOutput.GetPtr(), s_tvStaging.GetPtr(), 864 * 4);
    std::memcpy(s_drcOutput.GetPtr(), s_drcStaging.GetPtr(), 576 * 4);
    return;
  }
  if (tvStage) AXFinalMix_Upsample(s_tvStaging, s_tvOutput, g.tvHistory, spf, false, 6);
  if (drcStage) AXFinalMix_Upsample(s_drcStaging, s_drcOutput, g.drcHistory[0], spf, false, 4);
}

void AX_ProcessFrame() {
  FrameGuard frame;
  g_axFrameBusy.store(true, std::memory_order_release);
  // Mixing adds to these buffers, so the last frame's sums must go first. 3456 bytes are 6
  // channels of 144 samples and 2304 are 4.
  std::memset(s_tvMix.GetPtr(), 0, 3456);
  std::memset(s_drcMix.GetPtr(), 0, 2304);
  AXVPBInternal_t* head = AXVoice_SyncAll();
  AXMix_ProcessVoices(head);
  AXFinalMix_PrepareParams();
  AXFinalMix_Process();
  AXRemix_ApplyAll();
  AXOut_SubmitTV();
  AXOut_SubmitDRC();
  g_axFrameBusy.store(false, std::memory_order_release);
}

void AX_RunFrame() { AX_ProcessFrame(); }
}  // namespace snd_core
