// The command path on the console's cores: per-core buffers of two cores share the pool
// without overlapping, and GX2DrawDone on guest threads sleeps until the GPU retires.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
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
#include "gx2/events.h"
#include "gx2/module.h"
#include "gx2/pm4.h"
#include "gx2/tcl.h"
#include "latte/command_processor.h"
#include "latte/gpu_registers.h"

namespace {
namespace mem = ks::mem;
namespace op = LattePM4Opcodes;

// A state export's packet: SET_CONTEXT_REG (r3 offset, r4 value).
void write_register(BridgeCpuState* s) {
  // Reserving may flush and move the core to a new buffer, so it comes before the first word.
  // Without it a packet could straddle the end of a buffer and lose words.
  GX2::CmdReserve(3);
  // The 2 counts the words after the header: the register offset and the value. Offsets count from
  // register 0xA000, so 0x100 ends up in register 0xA100.
  GX2::CmdWriteU32BE(op::type3(op::SET_CONTEXT_REG, 2));
  GX2::CmdWriteU32BE(s->gpr[3]);
  GX2::CmdWriteU32BE(s->gpr[4]);
  // Returns to the guest caller, as a handler bound through osLib_addHandler has to set the next
  // instruction address itself.
  s->instruction_address = s->lr;
}

// Runs an export on the calling guest thread's own context, with arguments in r3 and r4 and the
// result in r3. A missing export gives 0xDEAD, which spoils the sums and comparisons made on
// results.
u32 call(ks::os::Thread& self, const char* library, const char* name, u32 a = 0, u32 b = 0) {
  ks::hle::Handler h = ks::hle::find_function(library, name);
  if (!h) return 0xDEAD;
  self.context.gpr[3] = a;
  self.context.gpr[4] = b;
  h(&self.context, mem::guest_base);
  return self.context.gpr[3];
}

// Yields an empty string on success, so a scenario can join its checks and an empty total means it
// passed.
std::string check(bool ok, const char* what) { return ok ? "" : std::string(what) + "; "; }

// Two stages order the threads: the main core writes while the second has no buffer yet, then the
// second takes one and writes before the main core flushes. Both buffers are therefore open
// together.
TEST(CommandPathOnCores, SecondCoreBufferAvoidsTheMainCoreAndDrawDoneSleepsUntilRetired) {
  ks::test::run_scenario([] {
    ks::test::boot_guest_system();
    COSModule* const modules[] = {GX2::GetCOSModule(), TCL::GetCOSModule()};
    lib_bridge::start_modules(modules, nullptr);
    osLib_addHandler("gx2test", "WriteRegister", write_register);
    // The ring takes a plain function pointer, so its lambda cannot capture, and the flag needs
    // static storage to be reachable from it.
    static std::atomic<bool> stop{false};
    std::thread gpu([] { LatteCommands_ProcessRing(+[] { return stop.load(); }); });

    const u32 pool = lib_bridge::sys_alloc(0x20000, 256);
    const u32 attrs = lib_bridge::sys_alloc(32, 4);
    // Pairs of attribute id and value ended by a 0: id 1 carries the pool's address and id 2 its
    // size in bytes.
    const u32 list[] = {1, pool, 2, 0x20000, 0};
    for (u32 i = 0; i < 5; ++i) mem::store_be<u32>(mem::host_ptr(attrs + 4 * i), list[i]);

    std::atomic<int> stage{0};
    std::atomic<u32> main_start{0}, main_size{0}, second_start{0}, done{0}, draw_done{0};
    // The last number is a core mask: 1 is core 0 and 4 is core 2, which is why the buffers are
    // read as CoreBuffer(0) and CoreBuffer(2).
    ks::test::service("main", 10, 1, [&](ks::os::Thread& self) {
      call(self, "gx2", "GX2Init", attrs);
      // Taken before stage 1 and before any flush, while core 0 still has the buffer that GX2Init
      // gave it.
      main_start = mem::guest_address_of(GX2::CoreBuffer(0).start);
      main_size = GX2::CoreBuffer(0).sizeWords;
      call(self, "gx2test", "WriteRegister", 0x100, 1);
      stage = 1;
      while (stage.load() < 2) ks::test::yield_now(self);
      call(self, "gx2", "GX2Flush");
      draw_done += call(self, "gx2", "GX2DrawDone");
      ++done;
    });
    ks::test::service("second", 10, 4, [&](ks::os::Thread& self) {
      while (stage.load() < 1) ks::test::yield_now(self);
      call(self, "gx2", "GX2Flush");  // the core's first buffer
      second_start = mem::guest_address_of(GX2::CoreBuffer(2).start);
      call(self, "gx2test", "WriteRegister", 0x101, 2);
      stage = 2;
      // No GX2Flush comes first, so the check on register 0xA101 also needs GX2DrawDone to send
      // the words still pending on this core.
      draw_done += call(self, "gx2", "GX2DrawDone");
      ++done;
    });
    ks::os::start_cores();
    const bool finished = ks::test::wait_until([&] { return done.load() == 2; });
    // The GPU thread is stopped and joined before either return, because destroying a joinable
    // std::thread terminates the process.
    stop = true;
    gpu.join();
    if (!finished) return std::string("GX2DrawDone did not return");
    // Sizes are in words and addresses in bytes, hence the factor 4. With a 256-word main buffer
    // at P, a second one at P + 0x400 passes and one at P + 0x200 fails.
    const bool apart = second_start >= main_start + 4 * main_size || second_start + 4 * 256 <= main_start;
    return check(apart, "second core's buffer lies on the main core's") +
           check(draw_done == 2, "GX2DrawDone result") +
           check(g_latte_registers.registers[0xA100] == 1, "main core's register") +
           check(g_latte_registers.registers[0xA101] == 2, "second core's register");
  });
}

// A semaphore signal counts how often the GPU runs the words that carry it.
void signal_semaphore(BridgeCpuState* s) {
  GX2::CmdReserve(3);
  GX2::CmdWriteU32BE(op::type3(op::MEM_SEMAPHORE, 2));
  GX2::CmdWriteU32BE(s->gpr[3]);
  GX2::CmdWriteU32BE(0xC0000000u);  // action 6: signal
  s->instruction_address = s->lr;
}

// Reads the state under the scheduler lock, so the host thread cannot see it halfway through a
// switch.
bool is_waiting(ks::os::Thread* t) {
  ks::os::SchedLock lock;
  return t->state == ks::os::ThreadState::waiting;
}

// A pool of two 256-word buffers: the first thread's second flush waits for the GPU to
// read while a second thread of the same core writes and flushes. Each buffer reaches the
// GPU once.
TEST(CommandPathOnCores, TwoThreadsOfOneCoreNeverSubmitABufferTwice) {
  ks::test::run_scenario([] {
    ks::test::boot_guest_system();
    COSModule* const modules[] = {GX2::GetCOSModule(), TCL::GetCOSModule()};
    lib_bridge::start_modules(modules, nullptr);
    osLib_addHandler("gx2test", "WriteRegister", write_register);
    osLib_addHandler("gx2test", "SignalSemaphore", signal_semaphore);
    static std::atomic<bool> stop{false};

    // 0x800 bytes are 512 words, exactly two buffers of 256, so a third cannot be handed out until
    // the GPU has read one.
    const u32 pool = lib_bridge::sys_alloc(0x800, 256);
    const u32 attrs = lib_bridge::sys_alloc(32, 4);
    const u32 list[] = {1, pool, 2, 0x800, 0};
    for (u32 i = 0; i < 5; ++i) mem::store_be<u32>(mem::host_ptr(attrs + 4 * i), list[i]);
    const u32 sem = lib_bridge::sys_alloc(8, 8);
    mem::store_be<u64>(mem::host_ptr(sem), 0);

    std::atomic<u32> done{0};
    std::atomic<bool> initialised{false};
    ks::os::Thread* first = ks::test::service("first", 10, 1, [&](ks::os::Thread& self) {
      call(self, "gx2", "GX2Init", attrs);
      call(self, "gx2test", "WriteRegister", 0x101, 1);
      call(self, "gx2", "GX2Flush");  // the second buffer fits
      // Set only once the core is on its second buffer, so the other thread cannot touch the
      // core's buffer before GX2Init and the first flush are over.
      initialised = true;
      call(self, "gx2test", "SignalSemaphore", sem);
      call(self, "gx2", "GX2Flush");  // submits, then waits for the GPU to free the first
      ++done;
    });
    ks::os::Thread* second = ks::test::service("second", 20, 1, [&](ks::os::Thread& self) {
      while (!initialised.load()) ks::test::yield_now(self);
      call(self, "gx2test", "WriteRegister", 0x102, 5);
      call(self, "gx2", "GX2Flush");
      ++done;
    });
    ks::os::start_cores();
    // Both threads of core 0 wait for the GPU before it reads anything.
    if (!ks::test::wait_until([&] { return is_waiting(first) && is_waiting(second); }))
      return std::string("the threads did not wait for pool space");
    // Started only now: a GPU running from the beginning could free the first buffer early, and
    // neither thread would have to wait for space.
    std::thread gpu([] { LatteCommands_ProcessRing(+[] { return stop.load(); }); });
    // A flush returns before its words have run, so the retired timestamp must also catch up
    // before the semaphore and registers are final.
    const bool finished = ks::test::wait_until([&] { return done.load() == 2; }) &&
                          ks::test::wait_until([&] { return TCL::RetiredTimestamp() >= GX2::LastSubmittedTimestamp(); });
    stop = true;
    gpu.join();
    if (!finished) return std::string("the flushes did not finish");
    u64 signals = 0;  // the GPU counts in host order
    std::memcpy(&signals, mem::host_ptr(sem), 8);
    // Writing a register twice leaves the same value, so only the semaphore shows a repeated
    // buffer: 2 means it ran twice, 0 that it was lost.
    return check(signals == 1, ("the semaphore was signalled " + std::to_string(signals) + " times").c_str()) +
           check(g_latte_registers.registers[0xA101] == 1, "first thread's register") +
           check(g_latte_registers.registers[0xA102] == 5, "second thread's register");
  });
}

TEST(CommandPathOnCores, OneTimestampWakesEveryWaiter) {
  ks::test::run_scenario([] {
    ks::test::boot_guest_system();
    COSModule* const modules[] = {TCL::GetCOSModule()};
    lib_bridge::start_modules(modules, nullptr);
    static std::atomic<bool> stop{false};
    std::atomic<u32> woken{0};
    // One waiter on each of cores 0, 1 and 2, so a single retirement has to wake threads across
    // cores.
    for (u8 affinity : {1, 2, 4}) {
      ks::test::service("waiter", 10, affinity, [&](ks::os::Thread& self) {
        ks::hle::Handler h = ks::hle::find_function("TCL", "TCLWaitTimestamp");
        // The 64-bit timestamp takes an aligned register pair, so r4 is skipped and r5:r6 hold its
        // high and low halves.
        self.context.gpr[3] = 1;
        self.context.gpr[5] = 0;  // timestamp 1 in r5:r6
        self.context.gpr[6] = 1;
        h(&self.context, mem::guest_base);
        ++woken;
      });
    }
    ks::os::start_cores();
    // Let all three block before the one EOP exists.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const betype<u32> filler = op::FILLER;
    // The filler word does no work. The submission matters for its timestamp, the first of this
    // scenario and so the 1 that all three wait for.
    TCL::SubmitToRingImpl(&filler, 1, TCL::FLAG_TIMESTAMP, nullptr);
    std::thread gpu([] { LatteCommands_ProcessRing(+[] { return stop.load(); }); });
    const bool all = ks::test::wait_until([&] { return woken.load() == 3; });
    stop = true;
    gpu.join();
    return all ? std::string() : "only " + std::to_string(woken.load()) + " of 3 waiters woke";
  });
}

// 99 marks that no callback has run yet; the test waits for the type to change from it.
std::atomic<u32> g_callback_type{99}, g_callback_user{0};
void vsync_callback(BridgeCpuState* s) {
  // The user value is stored before the type, because the test polls the type and reads both as
  // soon as it changes.
  g_callback_user = s->gpr[4];
  g_callback_type = s->gpr[3];
  s->instruction_address = s->lr;
}

TEST(CommandPathOnCores, EventCallbackRunsOnItsServiceThread) {
  ks::test::run_scenario([] {
    ks::test::boot_guest_system();
    COSModule* const modules[] = {GX2::GetCOSModule(), TCL::GetCOSModule()};
    lib_bridge::start_modules(modules, nullptr);
    const u32 callback = lib_bridge::make_guest_callable(vsync_callback);
    GuestContext ctx{};
    // r3 holds the event type, r4 the guest address of the callback and r5 the user value, which
    // must come back in r4 of the callback.
    ctx.gpr[3] = 2;
    ctx.gpr[4] = callback;
    ctx.gpr[5] = 0x55;
    ks::hle::find_function("gx2", "GX2SetEventCallback")(&ctx, mem::guest_base);
    // GX2Init is not called in this scenario, so the callback thread is started by hand before an
    // event is raised.
    GX2::StartEventCallbackThread();
    ks::os::start_cores();
    GX2::GX2NotifyEvent(GX2::EVENT_VSYNC);
    if (!ks::test::wait_until([] { return g_callback_type.load() != 99; })) return std::string("callback not run");
    return check(g_callback_type == 2 && g_callback_user == 0x55, "callback arguments");
  });
}
}  // namespace
