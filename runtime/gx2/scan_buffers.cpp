/*
 * Answers the guest's calls to swap, copy a colour buffer out for scanning and size the scan
 * buffers. A swap paces the frame, raises the swap count in the shared swap record, writes two
 * packets and, on the main core, flushes them. It then holds the caller while the swap count leads
 * the flip count by more than the limit. The handlers take arguments from guest registers starting
 * at r3, check guest pointers before touching them, set the result and return through the link
 * register.
 */
#include "gx2/scan_buffers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bridge/services.h"
#include "bridge/trampolines.h"
#include "core/betype.h"
#include "core/guest_memory.h"
#include "gx2/arguments.h"
#include "gx2/command_buffer.h"
#include "gx2/events.h"
#include "gx2/fps60_filter.h"
#include "gx2/init.h"
#include "gx2/surface_size.h"
#include "gx2/swap_state.h"
#include "gx2/tcl.h"
#include "host/lib_support.h"

namespace GX2 {
std::atomic<u64> LastSwapTime{0};
}

namespace {
// Filled from the environment on the first use by settings(); the call counter is atomic because
// swaps are accepted from more than one core.
struct SwapSettings {
  bool loaded = false;
  s32 maxPendingFlips = 5;
  bool swapLog = false;
  std::atomic<u32> calls{0};
};
SwapSettings& settings() {
  static SwapSettings s;
  if (!s.loaded) {
    s.loaded = true;
    const char* limit = std::getenv("KS_MAX_PENDING_FLIPS");
    // Text that is not a number parses as 0, which makes a swap wait until the flips have caught
    // up completely.
    s.maxPendingFlips = limit ? std::atoi(limit) : 5;
    s.swapLog = std::getenv("KS_SWAPLOG") != nullptr;
  }
  return s;
}

// Swaps not yet flipped; signed, so flips that ran ahead of the swaps count as none.
s32 pending_flips() {
  const u32 record = GX2::SwapStateAddress();
  if (!record) return 0;
  // Subtracting before the cast keeps the distance right when the counters wrap: swaps 2 and flips
  // 0xFFFFFFFF give 3.
  return static_cast<s32>(GX2::LoadSwapWord(record, GX2::kSwapCountWord) -
                          GX2::LoadSwapWord(record, GX2::kFlipCountWord));
}

void ret(BridgeCpuState* s, u32 v) {
  lib_bridge::set_return(s, v);
  lib_bridge::return_to_lr(s);
}

void handler_SwapScanBuffers(BridgeCpuState* s) {
  GX2::SwapScanBuffers();
  ret(s, 0);
}

void handler_CopyColorBufferToScanBuffer(BridgeCpuState* s) {
  const u32 buffer = s->gpr[3], target = s->gpr[4];
  lib_bridge::log_formatted(3, "GX2CopyColorBufferToScanBuffer(0x{:08x},{})", buffer, target);
  // A copy of a buffer that is not there would scan out whatever a zero record describes.
  if (!buffer || !ks::mem::is_guest_range(buffer, 124)) {
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true))
      lib_bridge::log_formatted(0, "GX2CopyColorBufferToScanBuffer: colour buffer 0x{:08x} is not guest memory",
                                buffer);
    ret(s, 0);
    return;
  }
  // Ten words: the header, eight buffer fields and the target. The header's count field is the
  // payload length less one, so 8 stands for nine words.
  GX2::CmdReserve(10);
  GX2::CmdWriteU32BE(0xC008F300);
  // Byte offsets into the guest record, in the order the packet wants them. The highest, 120, ends
  // at byte 124, the length checked above; a further offset needs a longer check.
  static constexpr u32 kOffsets[8] = {36, 4, 8, 60, 48, 52, 120, 20};
  for (u32 offset : kOffsets) GX2::CmdWriteU32BE(ks::mem::load_be<u32>(ks::mem::host_ptr(buffer + offset)));
  GX2::CmdWriteU32BE(target);
  ret(s, 0);
}

void handler_GetCurrentScanBuffer(BridgeCpuState* s) {
  const u32 target = s->gpr[3], buffer = s->gpr[4];
  if (buffer && ks::mem::is_guest_range(buffer, 156)) {
    u8* p = ks::mem::host_ptr(buffer);
    // Clearing the whole record first means that targets other than 1 and 4 leave the word at
    // offset 36 zero.
    std::memset(p, 0, 156);
    ks::mem::store_be<u32>(p + 4, 100);
    ks::mem::store_be<u32>(p + 8, 100);
    if (target == 1) ks::mem::store_be<u32>(p + 36, 0xE8200000);
    if (target == 4) ks::mem::store_be<u32>(p + 36, 0xE8040000);
  }
  ret(s, 0);
}

// Each output pointer is tested on its own, so a null r6 does not keep r7 from receiving its zero.
void store_sizes(BridgeCpuState* s, u32 size) {
  if (s->gpr[6] && ks::mem::is_guest_range(s->gpr[6], 4)) ks::mem::store_be<u32>(ks::mem::host_ptr(s->gpr[6]), size);
  if (s->gpr[7] && ks::mem::is_guest_range(s->gpr[7], 4)) ks::mem::store_be<u32>(ks::mem::host_ptr(s->gpr[7]), 0);
}

void handler_CalcTVSize(BridgeCpuState* s) {
  store_sizes(s, GX2::CalcScanBufferSize(true, s->gpr[3], s->gpr[4], s->gpr[5]));
  ret(s, 0);
}
void handler_CalcDRCSize(BridgeCpuState* s) {
  store_sizes(s, GX2::CalcScanBufferSize(false, s->gpr[3], s->gpr[4], s->gpr[5]));
  ret(s, 0);
}
void handler_SetDRCScale(BridgeCpuState* s) {
  lib_bridge::log_formatted(3, "GX2SetDRCScale({},{})", s->gpr[3], s->gpr[4]);
  ret(s, 0);
}
void handler_SetDRCConnectCallback(BridgeCpuState* s) {
  const u32 channel = s->gpr[3], callback = s->gpr[4];
  lib_bridge::log_formatted(3, "GX2SetDRCConnectCallback({}, 0x{:08x})", channel, callback);
  // The callback runs inside this call and is not stored: channel 0 is told 1, other channels 0.
  // Setting the result afterwards makes it 0 whatever the callback returned.
  if (callback) lib_bridge::call_guest_args(callback, {channel, channel == 0 ? 1u : 0u});
  ret(s, 0);
}
}  // namespace

namespace GX2 {
void SwapScanBuffers() {
  lib_bridge::log_typed(3, "GX2SwapScanBuffers()");
  ks::fps60::pace_frame();
  CmdReserve(7);
  LastSwapTime.store(lib_bridge::core_cycles() / 20, std::memory_order_relaxed);
  const bool mainCore = lib_bridge::current_core_id() == MainCoreId;
  const u32 record = SwapStateAddress();
  // Swaps from other cores still write their packets, but they are not counted, flushed here or
  // used to release GPU lag.
  if (mainCore && record) {
    // Only the main core counts swaps; the vsync thread reads the count meanwhile.
    StoreSwapWord(record, kSwapCountWord, LoadSwapWord(record, kSwapCountWord) + 1);
  }
  CmdWriteU32BE(0xC000F000);
  CmdWriteU32BE(0);
  CmdWriteU32BE(0xC000F800);
  CmdWriteU32BE(0);
  if (mainCore) {
    CmdFlush(256, 1);
    TCL::ReleaseGpuLag(0);
  }
  SwapSettings& st = settings();
  // fetch_add returns the old value; adding one numbers the first call 1, so the log prints on
  // calls 60, 120 and so on.
  const u32 calls = st.calls.fetch_add(1) + 1;
  if (st.swapLog && calls % 60 == 0) {
    const u32 swaps = record ? LoadSwapWord(record, kSwapCountWord) : 0;
    const u32 flips = record ? LoadSwapWord(record, kFlipCountWord) : 0;
    std::fprintf(stderr,
                 "swap: cpu %u gpu %u flips requested-executed %d releases swap/query/tspoll/tswait/timeout/ring/flip "
                 "%u %u %u %u %u %u %u\n",
                 calls, GpuHooks().frame_number ? GpuHooks().frame_number() : 0u, static_cast<s32>(swaps - flips), TCL::ReleaseCount(0),
                 TCL::ReleaseCount(1), TCL::ReleaseCount(2), TCL::ReleaseCount(3), TCL::ReleaseCount(4),
                 TCL::ReleaseCount(5), TCL::ReleaseCount(7));
  }
  // The counters are read again on each pass. With a limit of 5, six pending flips wait and five
  // do not; a false result from WaitForFlip ends the wait with flips still pending.
  while (pending_flips() > st.maxPendingFlips) {
    if (!WaitForFlip()) break;
  }
}

u32 CalcScanBufferSize(bool tv, u32 mode, u32 format, u32 bufferingMode) {
  static constexpr u32 kTv[6][2] = {{0, 0}, {640, 480}, {854, 480}, {1280, 720}, {1280, 720}, {1920, 1080}};
  u32 width, height, count;
  if (tv) {
    lib_assert(mode <= 5);
    width = kTv[mode][0];
    height = kTv[mode][1];
    // Modes 0 to 2 take four buffers whatever bufferingMode says.
    count = mode <= 2 ? 4 : bufferingMode;
  } else {
    // The signed test turns mode values from 0x80000000 up into off, the same as 0.
    const bool on = static_cast<s32>(mode) > 0;
    width = on ? 854 : 0;
    height = on ? 480 : 0;
    count = bufferingMode;
  }
  GX2Surface surface{};
  surface.dim = 1;
  surface.width = width;
  surface.height = height;
  surface.depth = 1;
  surface.numLevels = 1;
  surface.format = format;
  surface.aa = 0;
  surface.use = 3;
  surface.tileMode = 0;
  surface.swizzle = 0;
  CalcSurfaceSizeAndAlignment(surface);
  const u64 S = surface.imageSize.value(), A = surface.alignment.value() ? surface.alignment.value() : 1;
  // The outer remainder gives no padding for a size already aligned. With S 1000 and A 256, pad is
  // 24.
  const u64 pad = (A - S % A) % A;
  u64 size = (S + pad) * count;
  if (tv && mode == 4) size *= 2;
  // The last buffer needs no padding after it: two buffers of 1000 padded to 1024 take 2024 bytes,
  // or 4072 in TV mode 4, which doubles first. The comparison keeps a count of 0 from wrapping
  // below zero.
  size = size >= pad ? size - pad : 0;
  return static_cast<u32>(size);
}

u32 SwapCallCount() { return settings().calls.load(); }

void RegisterScanBufferExports() {
  osLib_addHandler("gx2", "GX2SwapScanBuffers", handler_SwapScanBuffers);
  osLib_addHandler("gx2", "GX2CopyColorBufferToScanBuffer", handler_CopyColorBufferToScanBuffer);
  osLib_addHandler("gx2", "GX2GetCurrentScanBuffer", handler_GetCurrentScanBuffer);
  osLib_addHandler("gx2", "GX2CalcTVSize", handler_CalcTVSize);
  osLib_addHandler("gx2", "GX2CalcDRCSize", handler_CalcDRCSize);
  osLib_addHandler("gx2", "GX2SetDRCScale", handler_SetDRCScale);
  osLib_addHandler("gx2", "GX2SetDRCConnectCallback", handler_SetDRCConnectCallback);
}
}  // namespace GX2
