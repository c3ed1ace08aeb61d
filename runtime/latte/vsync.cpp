/*
 * Produces the emulated vertical blank from one of two sources: LatteVsync_Update polls a timer
 * deadline, and LatteVsync_HostVsyncCallback follows the host display once that is active. Both
 * pace themselves by LatteVsync_GetVsyncPeriod and end in LatteVsync_VsyncTick, which does the
 * flip and raises the events. The rate setters only write atomics, so a new rate takes effect at
 * the next period calculation. LatteVsync_Init belongs before the first update, to put the
 * deadline one period ahead.
 */
#include "latte/vsync.h"

#include <algorithm>
#include <mutex>

#include "core/betype.h"
#include "core/guest_memory.h"
#include "gx2/events.h"
#include "gx2/init.h"
#include "gx2/swap_state.h"
#include "host/frame_benchmark.h"
#include "host/lib_support.h"
#include "latte/gpu_registers.h"
#include "latte/occlusion.h"
#include "latte/readback.h"
#include "platform/host_vblank.h"

std::atomic<s32> LatteVsync_StoredRate{60};
std::atomic<bool> LatteVsync_CustomRateActive{false};
std::atomic<bool> LatteVsync_InterpolatedMode{false};

namespace {
struct VsyncState {
  u64 deadline = 0;
  // Zero or any negative value selects the default period, not just -1.
  std::atomic<s32> customRate{-1};
  std::atomic<bool> hostActive{false};
  u64 lastHostTick = 0;
  u32 intervalCounter = 0;
  std::atomic<u64> lastTickTime{0};
  u64 statLastTick = 0, lateCount = 0, samples = 0;
  double longest = 0;
};
VsyncState& vs() {
  static VsyncState s;
  return s;
}

u64 now() {
  u64 v;
  return FrameBenchmarkHelper::QueryCounter(v);
}
}  // namespace

u64 LatteVsync_GetVsyncPeriod() {
  const u64 f = FrameBenchmarkHelper::CounterFrequency();
  const s32 rate = vs().customRate.load(std::memory_order_relaxed);
  // The default works in thousandths of a hertz to stay in integers: a 10,000,000 Hz counter gives
  // 166333 ticks. A rate above the counter frequency gives 0, which is why the callers clamp the
  // period to at least 1 before dividing.
  return rate > 0 ? f / static_cast<u64>(rate) : f * 1000 / 60120;
}

void LatteVsync_SetTimerRate(s32 rate) { vs().customRate.store(rate, std::memory_order_relaxed); }
void LatteVsync_ResetTimerRate() { vs().customRate.store(-1, std::memory_order_relaxed); }
s32 LatteVsync_GetTimerRate() { return vs().customRate.load(std::memory_order_relaxed); }
u64 LatteVsync_LastTickTime() { return vs().lastTickTime.load(std::memory_order_relaxed); }

void LatteVsync_Init() { vs().deadline = now() + LatteVsync_GetVsyncPeriod(); }

void LatteVsync_Update() {
  VsyncState& s = vs();
  const u64 t = now();
  if (t < s.deadline) return;
  // With the host driving, only the tick is skipped; the occlusion and readback work below still
  // runs at the timer's pace.
  if (!s.hostActive.load(std::memory_order_relaxed)) LatteVsync_VsyncTick();
  LatteOcclusion_ProcessFinished();
  LatteReadback_Update(false);
  const u64 period = std::max<u64>(LatteVsync_GetVsyncPeriod(), 1);
  const u64 k = (t - s.deadline) / period;
  // One missed period is made up, longer gaps are dropped. With deadline 1000 and period 100, t =
  // 1150 gives k = 1 and deadline 1100, already due again; t = 1250 gives k = 2 and deadline 1300.
  s.deadline += period * (k < 2 ? 1 : k + 1);
}

void LatteVsync_VsyncTick() {
  if (GX2::InitCount.load() == 0) return;
  VsyncState& s = vs();
  const u32 record = GX2::SwapStateAddress();
  // No swap state yet counts as interval 1; interval 0 would never flip, so it counts as 1.
  u32 interval = record ? GX2::LoadSwapInterval(record) : 1;
  if (interval == 0) interval = 1;
  ++s.intervalCounter;
  // Using >= lets a lowered interval take effect at once, even if the counter has already passed
  // it.
  if (s.intervalCounter >= interval) {
    if (record) {
      auto& pending = g_latte_registers.LattePendingFlipCount;
      // Flip only while flips are behind swaps: GX2Init resets the counts while swap packets
      // of other cores may still arrive.
      const u32 swaps = GX2::LoadSwapWord(record, GX2::kSwapCountWord);
      const u32 flips = GX2::LoadSwapWord(record, GX2::kFlipCountWord);
      u64 p = pending.load();
      // The signed difference survives wraparound: swaps 1 and flips 0xFFFFFFFF differ by 2.
      if (p != 0 && static_cast<s32>(swaps - flips) > 0) {
        // A failed exchange reloads p, so the loop retries with the current count and stops at 0
        // instead of wrapping below it. A nonzero p afterwards means this tick took one pending
        // flip.
        while (p != 0 && !pending.compare_exchange_weak(p, p - 1)) {
        }
        if (p != 0) GX2::StoreSwapWord(record, GX2::kFlipCountWord, flips + 1);
      }
    }
    // Raised once per interval even when no flip was pending.
    GX2::GX2NotifyEvent(GX2::EVENT_FLIP);
    s.intervalCounter = 0;
  }
  s.lastTickTime.store(now(), std::memory_order_relaxed);
  GX2::GX2NotifyEvent(GX2::EVENT_VSYNC);
  const u64 t = now();
  // The first tick has no predecessor to measure against, but still counts as a sample.
  if (s.statLastTick) {
    const double ms = static_cast<double>(t - s.statLastTick) * 1000.0 /
                      static_cast<double>(FrameBenchmarkHelper::CounterFrequency());
    if (ms > 17.5) ++s.lateCount;
    s.longest = std::max(s.longest, ms);
  }
  s.statLastTick = t;
  if (++s.samples == 300) {
    lib_bridge::log_formatted(0, "vsync signals: {} late (>17.5 ms) in the last 300, longest {:.1f} ms", s.lateCount,
                              s.longest);
    s.lateCount = s.samples = 0;
    s.longest = 0;
  }
}

void LatteVsync_StartHostVsync() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The flag is set only after the start succeeds; callbacks arriving earlier return without
    // ticking.
    if (VsyncDriver_Start(LatteVsync_HostVsyncCallback)) vs().hostActive.store(true);
  });
}

bool LatteVsync_IsHostVsyncActive() { return vs().hostActive.load(); }

void LatteVsync_HostVsyncCallback() {
  VsyncState& s = vs();
  if (!s.hostActive.load()) return;
  const u64 t = now(), period = std::max<u64>(LatteVsync_GetVsyncPeriod(), 1);
  const u64 elapsed = t - s.lastHostTick;
  if (elapsed < period) return;
  // Advancing by exactly one period keeps the average rate right on a faster display: with period
  // 100 and last tick 1000, a callback at 1130 stores 1100, not 1130. Ten or more periods behind,
  // it jumps to the present instead of catching up.
  s.lastHostTick = elapsed / period >= 10 ? t : s.lastHostTick + period;
  LatteVsync_VsyncTick();
}

void LatteVsync_SetCustomVsyncRate(s32 f) {
  LatteVsync_StoredRate.store(4 * f);
  LatteVsync_CustomRateActive.store(true);
  GX2::GX2SetVsyncEventRate(static_cast<u32>(4 * f));
  // In interpolated mode the timer keeps its rate; the stored one is applied when that mode ends.
  if (!LatteVsync_InterpolatedMode.load()) LatteVsync_SetTimerRate(4 * f);
}

void LatteVsync_ResetVsyncRate() {
  LatteVsync_StoredRate.store(60);
  LatteVsync_CustomRateActive.store(false);
  GX2::GX2SetVsyncEventRate(60);
  if (!LatteVsync_InterpolatedMode.load()) LatteVsync_ResetTimerRate();
}

void LatteVsync_SetInterpolatedMode(bool on) {
  // Repeating the current mode changes nothing.
  if (LatteVsync_InterpolatedMode.exchange(on) == on) return;
  const s32 stored = LatteVsync_StoredRate.load();
  if (on)
    LatteVsync_SetTimerRate(std::max(240, 4 * stored));
  else if (stored == 60)
    LatteVsync_ResetTimerRate();
  else
    LatteVsync_SetTimerRate(stored);
}

bool VsyncDriver_Start(void (*callback)()) {
  static std::mutex mutex;
  static bool tried = false, started = false;
  std::lock_guard lock(mutex);
  // The first outcome is kept, failure included, so later calls neither retry nor install another
  // callback.
  if (tried) return started;
  tried = true;
  started = ks::platform::start_host_vblank_thread(callback);
  if (!started) lib_bridge::log_typed(0, "Host vertical blank is not available; the timer drives vsync");
  return started;
}


void LatteVsync_ResetForTest() {
  // The host vsync state is left alone, as its start runs only once per process.
  VsyncState& s = vs();
  s.deadline = 0;
  s.customRate.store(-1);
  s.intervalCounter = 0;
  s.lastTickTime.store(0);
  s.statLastTick = s.lateCount = s.samples = 0;
  s.longest = 0;
  LatteVsync_StoredRate.store(60);
  LatteVsync_CustomRateActive.store(false);
  LatteVsync_InterpolatedMode.store(false);
}
