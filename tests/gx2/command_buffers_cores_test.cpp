// Command buffers and display lists of two cores at once: each core keeps its own words
// around a display list, and a buffer submitted out of order never lets a new buffer land
// on one that another core still writes.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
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
#include "gx2/pm4.h"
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

// What every scenario starts from, in this order: the guest system booted with the GX2 and
// TCL modules started, the GPU's command thread running, and a command pool of pool_bytes
// with the GX2Init attributes that hand it over.
struct Booted {
  Booted() {
    ks::test::boot_guest_system();
    COSModule* const modules[] = {GX2::GetCOSModule(), TCL::GetCOSModule()};
    lib_bridge::start_modules(modules, nullptr);
  }
};
struct CoresSetUp {
  explicit CoresSetUp(u32 pool_bytes)
      : pool(lib_bridge::sys_alloc(pool_bytes, 256)), attrs(init_attributes(pool, pool_bytes)) {}
  Booted booted;
  Gpu gpu;
  u32 pool;
  u32 attrs;
};

TEST(CommandBuffersOnCores, DisplayListsOnBothCoresKeepEachCoresWords) {
  ks::test::run_scenario([] {
    const CoresSetUp cores(0x20000);
    const u32 attrs = cores.attrs;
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
    const CoresSetUp cores(3 * 1024);  // room for three buffers of 256 words
    const u32 attrs = cores.attrs;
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

namespace {
namespace op = LattePM4Opcodes;

struct Range {
  u32 begin = 0, end = 0;  // guest addresses
  bool live = false;
};

// Three cores write, check and flush their buffers at once in a pool too small for all of
// them, so the allocator keeps reusing space other cores have just given up.
TEST(CommandBuffersOnCores, ThreeCoresFlushingAtOnceNeverShareSpace) {
  ks::test::run_scenario([] {
    const u32 pool_bytes = 8 * 1024;  // eight buffers of 256 words
    const CoresSetUp cores(pool_bytes);
    const u32 attrs = cores.attrs;
    constexpr u32 kRounds = 150, kPackets = 60;
    std::mutex ranges_mutex;
    Range ranges[3];
    std::atomic<bool> initialised{false};
    std::atomic<u32> done{0}, overlaps{0}, clobbered{0};
    auto body = [&](u32 core) {
      return [&, core](ks::os::Thread& self) {
        if (core == 0) {
          call(self, "GX2Init", attrs);
          initialised = true;
        }
        while (!initialised.load()) ks::test::yield_now(self);
        // The write primitives are called directly, so the core's record is made current.
        lib_bridge::with_cpu_state(&self.context, [&] {
          for (u32 round = 0; round < kRounds; ++round) {
            GX2::CmdReserve(3 * kPackets);
            const GX2::CoreCommandBuffer& b = GX2::CoreBuffer(core);
            const u32 begin = mem::guest_address_of(b.start);
            {
              std::lock_guard lock(ranges_mutex);
              ranges[core] = {begin, begin + 4 * b.sizeWords, true};
              for (u32 c = 0; c < 3; ++c)
                if (c != core && ranges[c].live && ranges[c].begin < ranges[core].end && begin < ranges[c].end)
                  ++overlaps;
            }
            const u32 first = GX2::CmdUsedWords(core);
            for (u32 i = 0; i < kPackets; ++i) {
              GX2::CmdWriteU32BE(op::type3(op::SET_CONTEXT_REG, 2));
              GX2::CmdWriteU32BE(0x110 + core);
              GX2::CmdWriteU32BE(round * kPackets + i);
            }
            // Give the other cores a chance to write into this space if they were handed it.
            ks::test::yield_now(self);
            for (u32 i = 0; i < kPackets; ++i)
              if (b.start[first + 3 * i + 2].value() != round * kPackets + i) {
                ++clobbered;
                break;
              }
            {
              std::lock_guard lock(ranges_mutex);
              ranges[core].live = false;
            }
            call(self, "GX2Flush");
          }
        });
        call(self, "GX2DrawDone");
        ++done;
      };
    };
    ks::test::service("core0", 10, 1, body(0));
    ks::test::service("core1", 10, 2, body(1));
    ks::test::service("core2", 10, 4, body(2));
    ks::os::start_cores();
    if (!ks::test::wait_until([&] { return done.load() == 3; })) return std::string("cores did not finish");
    std::string errors = check(overlaps == 0, "two live buffers overlapped") +
                         check(clobbered == 0, "a core's words were overwritten before its flush") +
                         check(GX2::CmdDroppedWords() == 0, "words were dropped");
    for (u32 c = 0; c < 3; ++c)
      if (reg(0xA110 + c) != kRounds * kPackets - 1)
        errors += "core " + std::to_string(c) + " register = " + std::to_string(reg(0xA110 + c)) + "; ";
    return errors;
  });
}

// Three cores submit at once; after each submission the last-submitted timestamp is at least
// the submission's own, so a wait on it never returns before that submission retired.
TEST(CommandBuffersOnCores, TheLastSubmittedTimestampNeverFallsBehindASubmission) {
  ks::test::run_scenario([] {
    const CoresSetUp cores(0x8000);
    const u32 attrs = cores.attrs;
    constexpr u32 kSubmits = 400;
    std::atomic<bool> initialised{false};
    std::atomic<u32> done{0}, behind{0}, refused{0};
    auto body = [&](u32 core) {
      return [&, core](ks::os::Thread& self) {
        if (core == 0) {
          call(self, "GX2Init", attrs);
          initialised = true;
        }
        while (!initialised.load()) ks::test::yield_now(self);
        // Two filler words outside the pool.
        const u32 words = lib_bridge::sys_alloc(8, 8);
        mem::store_be<u32>(mem::host_ptr(words), op::FILLER);
        mem::store_be<u32>(mem::host_ptr(words + 4), op::FILLER);
        u64 seen = 0;
        lib_bridge::with_cpu_state(&self.context, [&] {
          for (u32 i = 0; i < kSubmits; ++i) {
            const u64 stamp = GX2::CmdSubmitBuffer(mem::guest_ptr<betype<u32>>(words), 2, 0, 0);
            if (stamp == 0) {
              ++refused;
              continue;
            }
            self.context.gpr[3] = 0;
            ks::hle::find_function("gx2", "GX2GetLastSubmittedTimeStamp")(&self.context, mem::guest_base);
            const u64 last = u64(self.context.gpr[3]) << 32 | self.context.gpr[4];
            if (last < stamp || last < seen) ++behind;
            seen = last;
          }
        });
        call(self, "GX2DrawDone");
        ++done;
      };
    };
    ks::test::service("core0", 10, 1, body(0));
    ks::test::service("core1", 10, 2, body(1));
    ks::test::service("core2", 10, 4, body(2));
    ks::os::start_cores();
    if (!ks::test::wait_until([&] { return done.load() == 3; })) return std::string("cores did not finish");
    return check(behind == 0, "the last-submitted timestamp went behind a submission") +
           check(refused == 0, "a submission was refused");
  });
}
}  // namespace
