// Command buffers and display lists of two cores at once: each core keeps its own words
// around a display list, and a buffer submitted out of order never lets a new buffer land
// on one that another core still writes.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "../core/scheduler_harness.h"
#include "bridge/cos_module.h"
#include "bridge/services.h"
#include "bridge/trampolines.h"
#include "core/guest_memory.h"
#include "core/hle_registry.h"
#include "core/os/guest_time.h"
#include "gx2/command_buffer.h"
#include "gx2/module.h"
#include "gx2/tcl.h"
#include "latte/command_processor.h"
#include "latte/gpu_registers.h"

namespace {
namespace mem = ks::mem;

u32 call(ks::os::Thread& self, const char* name, u32 a = 0, u32 b = 0) {
  ks::hle::Handler h = ks::hle::find_function("gx2", name);
  if (!h) return 0xDEAD;
  self.context.gpr[3] = a;
  self.context.gpr[4] = b;
  h(&self.context, mem::guest_base);
  return self.context.gpr[3];
}
// One SET_CONTEXT_REG through a render-state export: restart index = value.
void write_reg(ks::os::Thread& self, u32 value) { call(self, "GX2SetPrimitiveRestartIndex", value); }
void write_blend(ks::os::Thread& self, u32 target, u32 value) {
  // GX2SetBlendControlReg writes register 0xA1E0 + word 0 of its record with word 1.
  const u32 rec = lib_bridge::sys_alloc(8, 4);
  mem::store_be<u32>(mem::host_ptr(rec), target);
  mem::store_be<u32>(mem::host_ptr(rec + 4), value);
  call(self, "GX2SetBlendControlReg", rec);
}

std::string check(bool ok, const char* what) { return ok ? "" : std::string(what) + "; "; }
u32 reg(u32 r) { return g_latte_registers.registers[r]; }

struct Gpu {
  static inline std::atomic<bool> stop{false};
  std::thread thread{[] { LatteCommands_ProcessRing(+[] { return stop.load(); }); }};
  ~Gpu() {
    stop = true;
    thread.join();
  }
};

u32 init_attributes(u32 pool, u32 bytes) {
  const u32 attrs = lib_bridge::sys_alloc(32, 4);
  const u32 list[] = {1, pool, 2, bytes, 0};
  for (u32 i = 0; i < 5; ++i) mem::store_be<u32>(mem::host_ptr(attrs + 4 * i), list[i]);
  return attrs;
}

TEST(CommandBuffersOnCores, DisplayListsOnBothCoresKeepEachCoresWords) {
  ks::test::run_scenario([] {
    ks::test::boot_guest_system();
    COSModule* const modules[] = {GX2::GetCOSModule(), TCL::GetCOSModule()};
    lib_bridge::start_modules(modules, nullptr);
    Gpu gpu;
    const u32 pool = lib_bridge::sys_alloc(0x20000, 256);
    const u32 attrs = init_attributes(pool, 0x20000);
    const u32 list0 = lib_bridge::sys_alloc(0x100, 256), list2 = lib_bridge::sys_alloc(0x100, 256);
    std::atomic<int> stage{0};
    std::atomic<u32> done{0}, size0{0}, size2{0};
    ks::test::service("main", 10, 1, [&](ks::os::Thread& self) {
      call(self, "GX2Init", attrs);
      write_blend(self, 0, 1);  // before the list: must not be lost
      stage = 1;
      while (stage.load() < 2) ks::test::yield_now(self);
      call(self, "GX2BeginDisplayList", list0, 0x100);
      write_blend(self, 2, 3);
      stage = 3;
      while (stage.load() < 4) ks::test::yield_now(self);
      size0 = call(self, "GX2EndDisplayList", list0);
      call(self, "GX2CallDisplayList", list0, size0);
      write_blend(self, 4, 5);
      call(self, "GX2Flush");
      call(self, "GX2DrawDone");
      ++done;
    });
    ks::test::service("second", 10, 4, [&](ks::os::Thread& self) {
      while (stage.load() < 1) ks::test::yield_now(self);
      call(self, "GX2Flush");  // the core's first buffer
      write_blend(self, 1, 2);
      stage = 2;
      while (stage.load() < 3) ks::test::yield_now(self);
      // Both cores record at once.
      call(self, "GX2BeginDisplayList", list2, 0x100);
      write_blend(self, 3, 4);
      size2 = call(self, "GX2EndDisplayList", list2);
      call(self, "GX2CallDisplayList", list2, size2);
      write_blend(self, 5, 6);
      stage = 4;
      call(self, "GX2Flush");
      call(self, "GX2DrawDone");
      ++done;
    });
    ks::os::start_cores();
    if (!ks::test::wait_until([&] { return done.load() == 2; })) return std::string("cores did not finish");
    std::string errors;
    for (u32 i = 0; i < 6; ++i)
      if (reg(0xA1E0 + i) != i + 1) errors += "blend " + std::to_string(i) + " = " + std::to_string(reg(0xA1E0 + i)) + "; ";
    return errors + check(size0 == 32 && size2 == 32, "display list sizes");
  });
}

TEST(CommandBuffersOnCores, ABufferSubmittedOutOfOrderKeepsTheEarlierCoresWordsWhole) {
  ks::test::run_scenario([] {
    ks::test::boot_guest_system();
    COSModule* const modules[] = {GX2::GetCOSModule(), TCL::GetCOSModule()};
    lib_bridge::start_modules(modules, nullptr);
    Gpu gpu;
    // Room for three buffers of 256 words.
    const u32 pool = lib_bridge::sys_alloc(3 * 1024, 256);
    const u32 attrs = init_attributes(pool, 3 * 1024);
    std::atomic<int> stage{0};
    std::atomic<u32> done{0}, overlaps{0};
    ks::test::service("main", 10, 1, [&](ks::os::Thread& self) {
      call(self, "GX2Init", attrs);
      write_blend(self, 0, 1);
      stage = 1;
      while (stage.load() < 2) ks::test::yield_now(self);
      write_blend(self, 2, 3);
      call(self, "GX2Flush");
      call(self, "GX2DrawDone");
      ++done;
    });
    ks::test::service("second", 10, 4, [&](ks::os::Thread& self) {
      while (stage.load() < 1) ks::test::yield_now(self);
      call(self, "GX2Flush");  // a buffer after the main core's
      write_blend(self, 1, 2);
      call(self, "GX2Flush");  // submitted before the main core's, which is earlier in the pool
      write_blend(self, 3, 4);
      call(self, "GX2Flush");  // the next buffer must not wrap onto the main core's
      const GX2::CoreCommandBuffer& main = GX2::CoreBuffer(0);
      const GX2::CoreCommandBuffer& mine = GX2::CoreBuffer(2);
      if (mine.start < main.start + main.sizeWords && main.start < mine.start + mine.sizeWords) ++overlaps;
      write_blend(self, 4, 5);
      call(self, "GX2Flush");
      call(self, "GX2DrawDone");
      stage = 2;
      ++done;
    });
    ks::os::start_cores();
    if (!ks::test::wait_until([&] { return done.load() == 2; })) return std::string("cores did not finish");
    std::string errors = check(overlaps == 0, "a new buffer overlapped the main core's");
    for (u32 i = 0; i < 5; ++i)
      if (reg(0xA1E0 + i) != i + 1) errors += "blend " + std::to_string(i) + " = " + std::to_string(reg(0xA1E0 + i)) + "; ";
    return errors;
  });
}
}  // namespace
