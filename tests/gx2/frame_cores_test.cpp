// GX2 exports that call guest functions or wait, on the console's cores: GX2R through the
// game's allocator (and the GX2R pair forwarding to the default one), the GamePad connect
// callback, and swaps that wait for their flips.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "../core/scheduler_harness.h"
#include "bridge/cos_module.h"
#include "bridge/services.h"
#include "bridge/trampolines.h"
#include "core/guest_memory.h"
#include "core/hle_registry.h"
#include "core/os/guest_time.h"
#include "gx2/gx2r.h"
#include "gx2/init.h"
#include "gx2/module.h"
#include "gx2/scan_buffers.h"
#include "gx2/tcl.h"
#include "latte/command_processor.h"
#include "latte/gpu_registers.h"
#include "latte/vsync.h"

namespace {
namespace mem = ks::mem;

// Runs an export on the calling guest thread's own context, so a handler that waits or calls guest
// code does so as that thread. Arguments go to registers from r3 only, with none on the stack, and
// the context carries over from one call to the next. A missing export gives 0xDEAD.
u32 call(ks::os::Thread& self, const char* name, std::vector<u32> args = {}) {
  ks::hle::Handler h = ks::hle::find_function("gx2", name);
  if (!h) return 0xDEAD;
  for (size_t i = 0; i < args.size(); ++i) self.context.gpr[3 + i] = args[i];
  h(&self.context, mem::guest_base);
  return self.context.gpr[3];
}
u32 word(u32 a) { return mem::load_be<u32>(mem::host_ptr(a)); }
void put(u32 address, std::initializer_list<u32> words) {
  for (u32 w : words) {
    mem::store_be<u32>(mem::host_ptr(address), w);
    address += 4;
  }
}
// A passing check adds nothing, so the joined result names only the checks that failed.
std::string check(bool ok, const std::string& what) { return ok ? "" : what + "; "; }

std::vector<std::vector<u32>> g_allocs, g_frees;
u32 g_next = 0x30100000;
// A guest-side bump allocator. It rounds g_next up to the alignment in r5, which must be a power
// of two, and advances by the size in r4: 128 bytes at 0x30100000 leave g_next at 0x30100080.
// Setting the instruction address to lr returns to the caller.
void game_alloc(BridgeCpuState* s) {
  g_allocs.push_back({s->gpr[3], s->gpr[4], s->gpr[5]});
  const u32 a = (g_next + s->gpr[5] - 1) & ~(s->gpr[5] - 1);
  g_next = a + s->gpr[4];
  s->gpr[3] = a;
  s->instruction_address = s->lr;
}
// Only records its arguments; the memory is not reused, so later addresses keep rising.
void game_free(BridgeCpuState* s) {
  g_frees.push_back({s->gpr[3], s->gpr[4]});
  s->instruction_address = s->lr;
}
std::vector<u32> g_connect;
void connect_callback(BridgeCpuState* s) {
  g_connect = {s->gpr[3], s->gpr[4]};
  s->instruction_address = s->lr;
}

u32 init_gx2(ks::os::Thread& self) {
  const u32 pool = lib_bridge::sys_alloc(0x20000, 256);
  const u32 attrs = lib_bridge::sys_alloc(32, 4);
  // Pairs of attribute number and value, ended by 0: the pool address, then its size.
  put(attrs, {1, pool, 2, 0x20000, 0});
  return call(self, "GX2Init", {attrs});
}

TEST(FrameOnCores, GX2RAllocatesThroughTheDefaultAllocatorTheGameInstalled) {
  ks::test::run_scenario([] {
    ks::test::boot_guest_system();
    COSModule* const modules[] = {GX2::GetCOSModule(), TCL::GetCOSModule()};
    lib_bridge::start_modules(modules, nullptr);
    std::atomic<bool> done{false};
    std::string result;
    ks::test::service("main", 10, 1, [&](ks::os::Thread& self) {
      init_gx2(self);
      // Replacing the default allocator after GX2Init also moves GX2R's allocations.
      call(self, "GX2SetDefaultAllocator",
           {lib_bridge::make_guest_callable(game_alloc), lib_bridge::make_guest_callable(game_free)});
      const u32 b = lib_bridge::sys_alloc(16, 4);
      // 4-byte elements times 17 is 68 bytes, which the allocator sees as 128, the next multiple
      // of 64.
      put(b, {0x10, 4, 17, 0});
      result += check(call(self, "GX2RCreateBuffer", {b}) == 1, "create buffer");
      result += check(g_allocs.size() == 1 && g_allocs[0] == std::vector<u32>{0x10, 128, 64}, "alloc arguments");
      // Creation sets 0x20000000 on top of the caller's 0x10 and stores the first bump address at
      // offset 12.
      result += check(word(b) == 0x20000010 && word(b + 12) == 0x30100000, "buffer record");
      call(self, "GX2RDestroyBufferEx", {b, 0});
      result += check(g_frees.size() == 1 && g_frees[0][1] == 0x30100000 && word(b + 12) == 0, "destroy");
      call(self, "GX2RCreateBufferUserMemory", {b, 0x30200000, 68, 0});
      call(self, "GX2RDestroyBufferEx", {b, 0});
      // The count is still 1 from the previous destroy: a buffer over the caller's memory has its
      // pointer cleared without reaching game_free.
      result += check(g_frees.size() == 1 && word(b + 12) == 0, "user memory is not freed");

      const u32 s = lib_bridge::sys_alloc(116, 4);
      put(s, {1, 64, 64, 1, 1, 0x1A, 0, 0});
      result += check(call(self, "GX2RCreateSurface", {s, 0x800}) == 1, "create surface");
      result += check(word(s + 28) == 0x20000800 && word(s + 36) != 0, "surface record");
      result += check(call(self, "GX2RLockSurfaceEx", {s, 0, 0}) == word(s + 36), "lock result");
      // Locking adds 0x40000000 to the flags at offset 28, and unlocking takes it away again.
      result += check(word(s + 28) == 0x60000800, "locked");
      call(self, "GX2RUnlockSurfaceEx", {s, 0, 0});
      result += check(word(s + 28) == 0x20000800, "unlocked");
      call(self, "GX2RDestroySurfaceEx", {s, 0x80000});
      // The free call sees the surface's flags joined with those passed to destroy: 0x20000800 |
      // 0x80000 = 0x20080800.
      result += check(g_frees.size() == 2 && g_frees[1][0] == 0x20080800 && word(s + 36) == 0, "surface freed");

      call(self, "GX2SetDRCConnectCallback", {0, lib_bridge::make_guest_callable(connect_callback)});
      // Installing the callback already calls it, before the export returns.
      result += check(g_connect == std::vector<u32>{0, 1}, "connect callback");
      done = true;
    });
    ks::os::start_cores();
    // result belongs to the guest thread until done is set, so on a timeout a fixed message is
    // returned and result is left unread.
    if (!ks::test::wait_until([&] { return done.load(); })) return std::string("the thread did not finish");
    return result;
  });
}

TEST(FrameOnCores, SwapsWaitForTheirFlipsWithoutPendingFlips) {
  ks::test::run_scenario([] {
    // Set before the system boots and the modules start, so the value is in place whenever it is
    // read.
    setenv("KS_MAX_PENDING_FLIPS", "0", 1);
    ks::test::boot_guest_system();
    COSModule* const modules[] = {GX2::GetCOSModule(), TCL::GetCOSModule()};
    lib_bridge::start_modules(modules, nullptr);
    // Static because the stop test is passed as a plain function pointer, and a lambda can become
    // one only without captures.
    static std::atomic<bool> stop{false};
    std::thread gpu([] { LatteCommands_ProcessRing(+[] { return stop.load(); }); });
    std::atomic<u32> swaps_done{0};
    std::atomic<bool> done{false};
    std::string result;
    ks::test::service("main", 10, 1, [&](ks::os::Thread& self) {
      init_gx2(self);
      for (int i = 0; i < 5; ++i) {
        call(self, "GX2SwapScanBuffers");
        const u32 record = GX2::SwapStateAddress();
        // With no pending flip allowed each swap returns only once it has flipped.
        result += check(word(record) == word(record + 4), "swap returned before its flip");
        ++swaps_done;
      }
      done = true;
    });
    ks::os::start_cores();
    // The test drives the vertical blank.
    const bool finished = ks::test::wait_until([&] {
      // Each poll supplies one vertical blank. Without these ticks no flip would happen and the
      // first swap would wait until the timeout.
      LatteVsync_VsyncTick();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return done.load();
    });
    // Stopped and joined on both outcomes, since destroying a std::thread that is still joinable
    // ends the process.
    stop = true;
    gpu.join();
    if (!finished) return "only " + std::to_string(swaps_done.load()) + " swaps returned";
    return result;
  });
}
}  // namespace
