/*
 * Starts and stops GX2 for the guest and answers its swap, timing, output and cache calls.
 * Handlers decode guest registers, call a GX2 function or read shared state, then return through
 * the link register. The shared state is a 12-byte record in guest memory whose address sits in an
 * atomic: Init allocates it once and resets its words, and the swap handlers fall back to defaults
 * while that address is 0. InitCount gates start and stop, rising after the pool and the record
 * are ready and falling before the pool is freed.
 */
#include "gx2/init.h"

#include <atomic>

#include "bridge/services.h"
#include "bridge/trampolines.h"
#include "core/betype.h"
#include "core/guest_memory.h"
#include "gx2/arguments.h"
#include "gx2/command_buffer.h"
#include "gx2/events.h"
#include "gx2/fps60_filter.h"
#include "gx2/gx2r.h"
#include "gx2/swap_state.h"
#include "gx2/pm4.h"
#include "gx2/scan_buffers.h"
#include "host/lib_support.h"

namespace GX2 {
std::atomic<u32> InitCount{0};
u32 MainCoreId = 0;
u8 TvSrgb = 0, DrcSrgb = 0;
}  // namespace GX2

namespace {
// Guest address, 0 before the first GX2Init; the vsync thread and the overlays read it too.
std::atomic<u32> s_swapState{0};

void ret(BridgeCpuState* s, u32 v) {
  lib_bridge::set_return(s, v);
  lib_bridge::return_to_lr(s);
}

// Guest address 0 means no attribute list and has to become a null host pointer here, because Init
// tests the pointer and not the guest address.
void handler_Init(BridgeCpuState* s) {
  int n = 0;
  const u32 attributes = lib_bridge::read_arg_u32(s, n);
  GX2::Init(attributes ? ks::mem::host_ptr(attributes) : nullptr);
  lib_bridge::return_to_lr(s);
}
void handler_Shutdown(BridgeCpuState* s) {
  GX2::Shutdown();
  lib_bridge::return_to_lr(s);
}
// Answers 0xFFFFFFFF while InitCount is 0, so both before GX2Init and after a shutdown, although
// MainCoreId itself keeps its last value.
void handler_GetMainCoreId(BridgeCpuState* s) { ret(s, GX2::InitCount.load() ? GX2::MainCoreId : 0xFFFFFFFF); }
void handler_ResetGPU(BridgeCpuState* s) {
  lib_bridge::log_formatted(0, "GX2ResetGPU()");
  GX2::WaitForGpuIdle();
  lib_bridge::return_to_lr(s);
}
void handler_SetTVBuffer(BridgeCpuState* s) {
  // Bit 10 of r6, the fourth integer argument, is kept as the flag: 0x41A gives 1 and 0x01A gives
  // 0.
  GX2::TvSrgb = (s->gpr[6] >> 10) & 1;
  lib_bridge::return_to_lr(s);
}
void handler_SetDRCBuffer(BridgeCpuState* s) {
  GX2::DrcSrgb = (s->gpr[6] >> 10) & 1;
  ret(s, 0);
}
void handler_NoEffect(BridgeCpuState* s) { lib_bridge::return_to_lr(s); }
void handler_One(BridgeCpuState* s) { ret(s, 1); }
void handler_LastFrameGamma(BridgeCpuState* s) {
  // 0x3F800000 is the bit pattern of 1.0f, stored as an integer so that it gets the big-endian
  // swap. A null r4 skips the store and the call still answers 1.
  if (s->gpr[4]) ks::mem::store_be<u32>(ks::mem::host_ptr(s->gpr[4]), 0x3F800000);
  ret(s, 1);
}
void handler_GPUTimeToCPUTime(BridgeCpuState* s) {
  lib_bridge::set_return64(s, 0);
  lib_bridge::return_to_lr(s);
}
void handler_Invalidate(BridgeCpuState* s) {
  int n = 0;
  const u32 mode = lib_bridge::read_arg_u32(s, n);
  const u32 address = lib_bridge::read_arg_u32(s, n);
  const u32 size = lib_bridge::read_arg_u32(s, n);
  GX2::Invalidate(mode, address, size);
  lib_bridge::return_to_lr(s);
}

void handler_SetSwapInterval(BridgeCpuState* s) {
  const u32 interval = s->gpr[3];
  lib_bridge::log_formatted(3, "GX2SetSwapInterval({})", interval);
  // Intervals 0 to 19 pass. From 20 up the request is logged and dropped, so the record keeps its
  // earlier interval while the guest still gets 0.
  if (interval >= 20)
    lib_bridge::log_formatted(0, "GX2SetSwapInterval() called with out of range value ({})", interval);
  else {
    // The record receives what the fps60 filter returns and not the raw request, so
    // GX2GetSwapInterval reports the filter's value. The filter is told even when there is no
    // record yet.
    const u32 stored = ks::fps60::set_swap_interval(interval);
    if (const u32 record = s_swapState.load()) GX2::StoreSwapInterval(record, stored);
  }
  ret(s, 0);
}
void handler_GetSwapInterval(BridgeCpuState* s) {
  lib_bridge::log_formatted(3, "GX2GetSwapInterval()");
  const u32 record = s_swapState.load();
  // The fallback of 1 equals the interval Init writes, so the answer is the same just before and
  // just after start-up.
  ret(s, record ? GX2::LoadSwapInterval(record) : 1);
}
void handler_GetSwapStatus(BridgeCpuState* s) {
  const u32 record = s_swapState.load();
  const u32 swaps = record ? GX2::LoadSwapWord(record, GX2::kSwapCountWord) : 0;
  const u32 flips = record ? GX2::LoadSwapWord(record, GX2::kFlipCountWord) : 0;
  if (s->gpr[3]) ks::mem::store_be<u32>(ks::mem::host_ptr(s->gpr[3]), swaps);
  if (s->gpr[4]) ks::mem::store_be<u32>(ks::mem::host_ptr(s->gpr[4]), flips);
  // Loaded once so that both time outputs agree even if a swap lands between the two stores. Each
  // of the four output pointers may be null on its own.
  const u64 last = GX2::LastSwapTime.load(std::memory_order_relaxed);
  if (s->gpr[5]) ks::mem::store_be<u64>(ks::mem::host_ptr(s->gpr[5]), last);
  if (s->gpr[6]) ks::mem::store_be<u64>(ks::mem::host_ptr(s->gpr[6]), last);
  lib_bridge::return_to_lr(s);
}
void handler_GetGPUTimeout(BridgeCpuState* s) {
  lib_bridge::log_formatted(3, "GX2GetGPUTimeout()");
  ret(s, 1000);
}
void handler_SampleTopGPUCycle(BridgeCpuState* s) {
  lib_bridge::log_formatted(3, "GX2SampleTopGPUCycle(0x{:08x})", s->gpr[3]);
  // Stamps the time on the calling thread during the call; no packet is queued.
  if (s->gpr[3]) ks::mem::store_be<u64>(ks::mem::host_ptr(s->gpr[3]), lib_bridge::timer_ticks());
  lib_bridge::return_to_lr(s);
}
void handler_SampleBottomGPUCycle(BridgeCpuState* s) {
  lib_bridge::log_formatted(3, "GX2SampleBottomGPUCycle(0x{:08x})", s->gpr[3]);
  if (s->gpr[3]) ks::mem::store_be<u64>(ks::mem::host_ptr(s->gpr[3]), ~0ull);
  lib_bridge::return_to_lr(s);
}
}  // namespace

namespace GX2 {
namespace {
// Counts pairs, not words: 64 pairs of 8 bytes, so the walk reads at most 512 bytes. The end
// marker must come within those 64 entries for a list to pass without the log message.
constexpr u32 kMaxInitAttributes = 64;
}  // namespace

u32 SwapStateAddress() { return s_swapState.load(); }
void SetSwapStateForTesting(u32 address) {
  // Record address and swap-count source change together so that both refer to the same record.
  // The count is the record's first word, hence the unshifted address.
  s_swapState.store(address);
  SetSwapCountSource(address ? ks::mem::guest_ptr<betype<u32>>(address) : nullptr);
}

GpuCoreHooks& GpuHooks() {
  // Built on first use, so hooks can be installed before or after the other globals of the program
  // are initialised.
  static GpuCoreHooks hooks;
  return hooks;
}

void NotifyFlushedRange(u32 address, u32 size) {
  if (auto notify = GpuHooks().notify_flushed_range) notify(address, size);
}

// A repeated call returns early, so with calls coming one after another the count moves between 0
// and 1 and a single Shutdown undoes the start.
void Init(const void* attributes) {
  if (InitCount.load()) {
    lib_bridge::log_formatted(0, "GX2Init() called while already initialized");
    return;
  }
  void* pool = nullptr;
  u32 pool_size = 0;
  if (attributes) {
    const u8* p = static_cast<const u8*>(attributes);
    for (u32 count = 0;; ++count) {
      // The list comes from the game: every pair must lie in guest memory, and a list
      // without its end marker stops at a bound.
      const u32 at = ks::mem::guest_address_of(p);
      // The order of the tests matters: the key is loaded only after its 4 bytes are known to be
      // guest memory, and 8 bytes are required only for a non-zero key. A list whose end marker is
      // the last word of a range therefore still passes.
      if (count == kMaxInitAttributes || !ks::mem::is_guest_range(at, 4) ||
          (ks::mem::load_be<u32>(p) != 0 && !ks::mem::is_guest_range(at, 8))) {
        static std::atomic<bool> logged{false};
        if (!logged.exchange(true))
          lib_bridge::log_formatted(0, "GX2Init: attribute list at 0x{:08x} leaves guest memory or has no end; "
                                    "the rest is ignored", lib_bridge::guest_address(attributes));
        // Pairs read before this point keep their effect.
        break;
      }
      const u32 key = ks::mem::load_be<u32>(p);
      if (key == 0) break;
      const u32 value = ks::mem::load_be<u32>(p + 4);
      p += 8;
      // Key 1 gives the command pool's address and key 2 its size; a later duplicate replaces an
      // earlier one. Keys 7, 8, 9 and 11 are accepted without effect or message.
      if (key == 1)
        pool = value ? ks::mem::host_ptr(value) : nullptr;
      else if (key == 2)
        pool_size = value;
      else if (key != 7 && key != 8 && key != 9 && key != 11)
        lib_bridge::log_formatted(0, "GX2Init: Unsupported init arg {}", key);
    }
  }
  MainCoreId = lib_bridge::current_core_id();
  lib_bridge::log_formatted(3, "GX2Init() on core {} by thread 0x{:08x}", MainCoreId,
                            lib_bridge::guest_address(lib_bridge::current_os_thread()));
  StartEventCallbackThread();
  CmdPoolInit(pool, pool_size);
  InitDefaultAllocator();
  // Three u32 words, allocated on the first start only. Shutdown leaves the record in place, so a
  // later Init reuses the same address and threads that read it never see it move.
  if (!s_swapState.load()) s_swapState.store(lib_bridge::sys_alloc(12, 32));
  const u32 record = s_swapState.load();
  // The vsync thread reads the counts meanwhile.
  GX2::StoreSwapWord(record, GX2::kSwapCountWord, 0);
  GX2::StoreSwapWord(record, GX2::kFlipCountWord, 0);
  GX2::StoreSwapInterval(record, 1);
  SetSwapCountSource(ks::mem::guest_ptr<betype<u32>>(record));
  // Raised after the pool, allocator and record are set up, because the GPU thread takes a
  // non-zero count as leave to read the ring.
  InitCount.fetch_add(1);
  lib_bridge::on_gx2_init();
}

void Shutdown() {
  if (!InitCount.load()) {
    lib_bridge::log_formatted(0, "GX2Shutdown() called while not initialized");
    return;
  }
  // fetch_sub returns the old value, so 1 marks the call that brought the count to 0. The idle
  // wait must come before CmdPoolFree, or the GPU could still be reading commands from the pool.
  if (InitCount.fetch_sub(1) == 1) {
    WaitForGpuIdle();
    CmdPoolFree();
    lib_bridge::log_formatted(0, "GX2 shutdown");
  }
}

// Stores the interval as given, past the range check and the fps60 filter of the guest's own call.
void SetSwapIntervalDirect(u32 interval) {
  if (const u32 record = s_swapState.load()) GX2::StoreSwapInterval(record, interval);
}

void Invalidate(u32 mode, u32 address, u32 size) {
  u32 coherency = (mode & 0x3) ? 0x00800000 : 0;
  // Plain assignment loses nothing, since 0x08800000 already contains the 0x00800000 set above;
  // the later bits are added with OR.
  if (mode & 0x4) coherency = 0x08800000;
  if (mode & 0x8) coherency |= 0x08000000;
  if (mode & 0x10) coherency |= 0x02003FC0;
  if (mode & 0x20) coherency |= 0x04004000;
  if (mode & 0x80) coherency |= 0x1000003C;
  if (mode & 0x100) coherency |= 0x16800001;
  // Mode 0x40 goes to the CPU-side hook and adds no coherency bits, so 0x40 alone notifies and
  // queues no packet.
  if (mode & 0x40) NotifyFlushedRange(address, size);
  if (!coherency) return;
  CmdReserve(5);
  CmdWriteU32BE(LattePM4Opcodes::type3(LattePM4Opcodes::SURFACE_SYNC, 4));
  CmdWriteU32BE(coherency | 0x80000000);
  // Size counts 256-byte units, rounded up: 0x101 becomes 2. The value 0xFFFFFFFF needs its own
  // case because adding 255 would wrap and give 0; it maps to the largest 24-bit count.
  CmdWriteU32BE(size == 0xFFFFFFFF ? 0xFFFFFF : (size + 255) >> 8);
  CmdWriteU32BE(address >> 8);
  CmdWriteU32BE(4);
}

void RegisterInitExports() {
  osLib_addHandler("gx2", "GX2Init", handler_Init);
  osLib_addHandler("gx2", "GX2Shutdown", handler_Shutdown);
  osLib_addHandler("gx2", "GX2GetMainCoreId", handler_GetMainCoreId);
  osLib_addHandler("gx2", "GX2ResetGPU", handler_ResetGPU);
  osLib_addHandler("gx2", "GX2SetTVBuffer", handler_SetTVBuffer);
  osLib_addHandler("gx2", "GX2SetTVGamma", handler_NoEffect);
  osLib_addHandler("gx2", "GX2SetDRCGamma", handler_NoEffect);
  osLib_addHandler("gx2", "GX2GetLastFrameGammaA", handler_LastFrameGamma);
  osLib_addHandler("gx2", "GX2GetLastFrameGammaB", handler_LastFrameGamma);
  osLib_addHandler("gx2", "GX2GPUTimeToCPUTime", handler_GPUTimeToCPUTime);
  osLib_addHandler("gx2", "GX2GetSystemDRCMode", handler_One);
  osLib_addHandler("gx2", "GX2IsVideoOutReady", handler_One);
  osLib_addHandler("gx2", "GX2Invalidate", handler_Invalidate);
  // Holds until Init stores the core it was called on.
  MainCoreId = 0;
}

void RegisterFrameControlExports() {
  osLib_addHandler("gx2", "GX2GetSwapStatus", handler_GetSwapStatus);
  osLib_addHandler("gx2", "GX2SetDRCBuffer", handler_SetDRCBuffer);
  osLib_addHandler("gx2", "GX2SetSwapInterval", handler_SetSwapInterval);
  osLib_addHandler("gx2", "GX2GetSwapInterval", handler_GetSwapInterval);
  osLib_addHandler("gx2", "GX2GetGPUTimeout", handler_GetGPUTimeout);
  osLib_addHandler("gx2", "GX2SampleTopGPUCycle", handler_SampleTopGPUCycle);
  osLib_addHandler("gx2", "GX2SampleBottomGPUCycle", handler_SampleBottomGPUCycle);
}
}  // namespace GX2
