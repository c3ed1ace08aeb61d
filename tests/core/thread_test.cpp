/*
 * Checks how a guest thread is laid out in its guest record and registers, how it is resumed,
 * replaced and ended, and how the main thread starts. Most cases run as a scenario in a fresh
 * process, which is why they can reuse the same record addresses and expect thread ids to begin at
 * 1. Cases that look at a thread before it has run hold the scheduler lock or leave the cores
 * unstarted; the others register guest code first, start the cores and wait on atomics. A
 * non-empty returned text fails the scenario.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "core/code_table.h"
#include "core/guest_memory.h"
#include "core/main_thread.h"
#include "core/os/guest_time.h"
#include "scheduler_harness.h"

namespace {
using namespace ks;
using namespace ks::os;
using ks::test::run_scenario;
using ks::test::service;
using ks::test::wait_on;
using ks::test::wait_until;

// Record fields are big-endian in guest memory, so they are read through a byte-order-aware load
// rather than a host pointer.
u32 be32(u32 guest) { return mem::load_be<u32>(mem::host_ptr(guest)); }
u16 be16(u32 guest) { return mem::load_be<u16>(mem::host_ptr(guest)); }

// Returns from the enclosing lambda on a mismatch, so it only fits scenarios declared to return
// std::string. Each argument is evaluated once, which matters for calls such as resume() that
// change state. The comparison uses the original types; the u64 casts serve the message alone,
// where -1 shows as 0xffffffffffffffff.
#define CHECK_EQ_OR_RETURN(got, want)                                                      \
  do {                                                                                     \
    auto g_ = (got);                                                                       \
    auto w_ = (want);                                                                      \
    if (g_ != w_) return fmt::format("{}: got {:#x}, expected {:#x}", #got, u64(g_), u64(w_)); \
  } while (0)

// Guest functions that return 5 and 3.
void returns_five(GuestContext* ctx, u8*) { ctx->gpr[3] = 5; }
// r3 holds a guest function's result, which becomes the thread's exit value when its entry
// function returns.
void returns_three(GuestContext* ctx, u8*) { ctx->gpr[3] = 3; }

constexpr u32 kRecordA = 0x20000000;
constexpr u32 kRecordB = 0x20001000;

TEST(GuestThread, CreationFillsRecordAndRegisters) {
  run_scenario([]() -> std::string {
    // The garbage fill makes the later zero checks meaningful: a field that creation skipped would
    // read 0xEE instead of 0.
    std::memset(mem::host_ptr(kRecordA), 0xEE, kGuestThreadSize);
    SchedLock lock;
    Thread* t = create_guest_thread(kRecordA, 0x02000100, 7, 9, 0x10600008, 0x4000, 0, 0);
    CHECK_EQ_OR_RETURN(static_cast<void*>(&t->context), static_cast<void*>(t));
    CHECK_EQ_OR_RETURN(thread_of(&t->context), t);
    CHECK_EQ_OR_RETURN(thread_by_address(kRecordA), t);
    // The given stack top 0x10600008 is not 16-byte aligned, so r1 starts lower, at 0x10600000,
    // with a zero word there. The record keeps the unaligned top, and its stack end is 0x10600008
    // - 0x4000 = 0x105FC008.
    CHECK_EQ_OR_RETURN(t->context.gpr[1], 0x10600000u);
    CHECK_EQ_OR_RETURN(be32(0x10600000), 0u);
    // r2 and r13 hold the two addresses that boot_guest_system passed to init_time.
    CHECK_EQ_OR_RETURN(t->context.gpr[2], 0x10002000u);
    CHECK_EQ_OR_RETURN(t->context.gpr[13], 0x10001000u);
    CHECK_EQ_OR_RETURN(t->context.gqr[2], 0x00040004u);
    CHECK_EQ_OR_RETURN(t->context.gqr[5], 0x00070007u);
    CHECK_EQ_OR_RETURN(t->context.gqr[0], 0u);
    // Guest priorities are stored offset by 64: 0 becomes 64 here, and 31 becomes 95 for the
    // second thread.
    CHECK_EQ_OR_RETURN(t->priority, 64);
    CHECK_EQ_OR_RETURN(t->base_priority, 64);
    CHECK_EQ_OR_RETURN(t->affinity, 2);  // attribute 0 off the core threads: core 1
    CHECK_EQ_OR_RETURN(t->last_core, -1);
    CHECK_EQ_OR_RETURN(std::memcmp(mem::host_ptr(kRecordA + 0x320), "tHrD", 4), 0);
    CHECK_EQ_OR_RETURN(be16(kRecordA + 0x326), 1u);
    CHECK_EQ_OR_RETURN(be32(kRecordA + 0x394), 0x10600008u);
    CHECK_EQ_OR_RETURN(be32(kRecordA + 0x398), 0x105FC008u);
    CHECK_EQ_OR_RETURN(be32(kRecordA + 0x39C), 0x02000100u);
    CHECK_EQ_OR_RETURN(be32(kRecordA + 0x5BC), 2u);
    CHECK_EQ_OR_RETURN(*mem::host_ptr(kRecordA + 0x324), 0u);
    CHECK_EQ_OR_RETURN(be32(kRecordA + 0x328), 1u);
    CHECK_EQ_OR_RETURN(be32(kRecordA + 0x32C), 64u);
    CHECK_EQ_OR_RETURN(be32(kRecordA + 0x330), 64u);
    CHECK_EQ_OR_RETURN(be32(kRecordA + 0x304), 2u);
    CHECK_EQ_OR_RETURN(*mem::host_ptr(kRecordA + 0x100), 0u);  // the whole record was zeroed

    // Attribute 0x0C is 4 | 8: the 4 is the affinity mask for core 2 and the 8 marks the thread
    // detached. The record keeps the whole byte at 0x325.
    Thread* d = create_guest_thread(kRecordB, 0x02000200, 0, 0, 0x10700000, 0x1000, 31, 0x0C);
    CHECK_EQ_OR_RETURN(be16(kRecordB + 0x326), 2u);
    CHECK_EQ_OR_RETURN(d->affinity, 4);
    CHECK_EQ_OR_RETURN(d->detached, 1);
    CHECK_EQ_OR_RETURN(*mem::host_ptr(kRecordB + 0x325), 0x0Cu);
    CHECK_EQ_OR_RETURN(d->priority, 95);

    // Resume counts down; at 0 the thread becomes ready; below that nothing changes.
    CHECK_EQ_OR_RETURN(t->resume(), 1);
    CHECK_EQ_OR_RETURN(static_cast<u8>(t->state), static_cast<u8>(ThreadState::ready));
    CHECK_EQ_OR_RETURN(*mem::host_ptr(kRecordA + 0x324), 1u);
    // resume() returns the count from before the call, so the first call gave 1 and this one gives
    // 0 without going negative.
    CHECK_EQ_OR_RETURN(t->resume(), 0);
    CHECK_EQ_OR_RETURN(t->suspend_count, 0);
    CHECK_EQ_OR_RETURN(be32(kRecordA + 0x328), 0u);

    // Unlike creation, set_priority takes the internal value with no offset, and both priority
    // words in the record follow at once.
    t->set_priority(70);
    CHECK_EQ_OR_RETURN(be32(kRecordA + 0x32C), 70u);
    CHECK_EQ_OR_RETURN(be32(kRecordA + 0x330), 70u);
    return "";
  });
}

TEST(GuestThread, RecreatingALiveRecordReplacesIt) {
  run_scenario([]() -> std::string {
    SchedLock lock;
    Thread* old = create_guest_thread(kRecordA, 0x02000100, 0, 0, 0x10600000, 0x1000, 16, 2);
    old->resume();  // ready: the warning case
    Thread* fresh = create_guest_thread(kRecordA, 0x02000104, 0, 0, 0x10610000, 0x1000, 16, 2);
    CHECK_EQ_OR_RETURN(thread_by_address(kRecordA), fresh);
    for (Thread* t : run_queue())
      if (t == old) return "replaced thread still queued";
    // Its state no longer reaches the record the new thread owns.
    old->mirror_to_guest();
    // The old thread is ready, so its mirror would have written 1 here; 0 and id 2 are the values
    // of the new, still suspended thread.
    CHECK_EQ_OR_RETURN(*mem::host_ptr(kRecordA + 0x324), 0u);
    CHECK_EQ_OR_RETURN(be16(kRecordA + 0x326), 2u);
    return "";
  });
}

// Exit values reach the record and the joiners; a detached thread's record is forgotten,
// a joinable one stays findable; attribute 0 on a core pins the new thread to that core.
TEST(GuestThread, ExitWakesJoinersAndKeepsJoinableRecords) {
  run_scenario([]() -> std::string {
    dispatch::set_code_entry(0x02000100, returns_five);
    dispatch::set_code_entry(0x02000104, returns_three);
    static std::atomic<int> done{0};
    static std::string error;
    // Affinity 4 keeps the creator on core 2, so a thread it creates with attribute 0 must get
    // mask 4.
    service("creator", 20, 4, [](Thread& self) {
      Thread* joinable;
      Thread* detached;
      {
        // Both new threads are also bound to core 2 at priority 16 + 64 = 80, less urgent than the
        // creator's 20, so they run once it blocks.
        SchedLock lock;
        joinable = create_guest_thread(kRecordA, 0x02000100, 0, 0, 0x10600000, 0x1000, 16, 0);
        detached = create_guest_thread(kRecordB, 0x02000104, 0, 0, 0x10610000, 0x1000, 16, 0x0C);
        if (joinable->affinity != 4) error += "attribute 0 did not pin to the calling core; ";
        joinable->resume();
        detached->resume();
      }
      // block() needs the lock held, and each loop rechecks the state after waking. Joining uses
      // the joiners list without a deadline; the detached thread is polled instead, by blocking on
      // no list for 1 ms at a time.
      SchedLock lock;
      while (joinable->state != ThreadState::exited) {
        if (block(&self, &joinable->joiners, 0) != 1) error += "join woke with a result other than 1; ";
      }
      while (detached->state != ThreadState::exited) block(&self, nullptr, host_ns() + 1'000'000);
      if (joinable->exit_value != 5) error += fmt::format("exit value {}; ", joinable->exit_value);
      if (be32(kRecordA + 0x334) != 5) error += "exit value not in the record; ";
      if (*mem::host_ptr(kRecordA + 0x324) != 8) error += "exited state not mirrored; ";
      if (thread_by_address(kRecordA) != joinable) error += "joinable record lost; ";
      if (thread_by_address(kRecordB) != nullptr) error += "detached record still found; ";
      ++done;
    });
    start_cores();
    if (!wait_until([] { return done == 1; })) return "creator did not finish: " + error;
    // The exited threads' fibers are freed by later scheduler passes, and creation goes on.
    static std::atomic<int> later{0};
    service("later", 20, 7, [](Thread&) { ++later; });
    if (!wait_until([] { return later == 1; })) return "no thread ran after the exits";
    return error;
  });
}

TEST(GuestThread, EntryWithoutCodeIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // run_scenario expects exit code 0, so this case boots the guest itself and matches exit code 1
  // and the error text.
  EXPECT_EXIT(
      {
        ks::test::boot_guest_system();
        {
          SchedLock lock;
          create_guest_thread(kRecordA, 0x02000200, 0, 0, 0x10600000, 0x1000, 16, 2)->resume();
        }
        start_cores();
        // The fatal error ends the program, however long the core takes to reach it; the
        // test watchdog ends a run where it never comes.
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
      },
      ::testing::ExitedWithCode(1), "indirect call to 02000200 from 00000000 has no recompiled function");
}

TEST(GuestThread, ServiceThreadsTakeIdsAndNames) {
  run_scenario([]() -> std::string {
    // Service threads start without a resume() call, but with the cores not started both stay in
    // the thread table to be counted.
    Thread* a = service("AX IST", 14, 7, [](Thread&) {});
    Thread* b = service("Alarm Thread", 32, 7, [](Thread&) {});
    CHECK_EQ_OR_RETURN(be16(a->guest_thread + 0x326), 1u);
    CHECK_EQ_OR_RETURN(be16(b->guest_thread + 0x326), 2u);
    CHECK_EQ_OR_RETURN(a->priority, 14);  // stored unchanged
    CHECK_EQ_OR_RETURN(a->suspend_count, 0);
    CHECK_EQ_OR_RETURN(a->stack_top - a->stack_end, 0x4000u);
    if (a->name != "AX IST") return "name not kept";
    auto all = all_threads();
    CHECK_EQ_OR_RETURN(all.size(), 2u);
    CHECK_EQ_OR_RETURN(all[0], a);
    return "";
  });
}

// The main thread is built in the system area in a fixed order and starts on core 1 with
// argc 1 and an argument vector naming the program.
TEST(MainThread, StartsOnCoreOneWithItsArguments) {
  run_scenario([]() -> std::string {
    // The starting values differ from the expected ones, so a register that was never captured
    // cannot pass.
    static std::atomic<u32> seen_r3{0}, seen_r4{0}, seen_core{99}, seen_lr{1};
    dispatch::set_code_entry(0x02000040, [](GuestContext* ctx, u8*) {
      seen_r3 = ctx->gpr[3];
      seen_r4 = ctx->gpr[4];
      seen_lr = ctx->lr;
      // Stored last because the host waits for this value to leave 99; by then the other three are
      // already set.
      seen_core = ctx->core_index;
    });
    start_main_thread({0x02000040, 4096});
    Thread* main = all_threads().at(0);
    {
      SchedLock lock;
      if (main->name != "Main thread") return "not named Main thread";
      CHECK_EQ_OR_RETURN(main->guest_thread, 0x10500000u);
      CHECK_EQ_OR_RETURN(main->stack_top, 0x105006A0u + 65536);  // raised to 64 KiB
      CHECK_EQ_OR_RETURN(main->priority, 80);
      CHECK_EQ_OR_RETURN(main->affinity, 2);
      CHECK_EQ_OR_RETURN(static_cast<u8>(main->state), static_cast<u8>(ThreadState::ready));
    }
    start_cores();
    if (!wait_until([] { return seen_core != 99; })) return "main thread did not run";
    CHECK_EQ_OR_RETURN(seen_core.load(), 1u);
    CHECK_EQ_OR_RETURN(seen_r3.load(), 1u);
    CHECK_EQ_OR_RETURN(seen_lr.load(), 0u);
    const u32 argv = seen_r4;
    // The stack ends at 0x105006A0 + 0x10000 = 0x105106A0, where the program name follows. Its 9
    // characters and terminator take 10 bytes, padded to 12, which puts the argument vector at
    // 0x105106AC.
    CHECK_EQ_OR_RETURN(argv, 0x105106ACu);
    const u32 name = be32(argv);
    CHECK_EQ_OR_RETURN(name, 0x105106A0u);
    CHECK_EQ_OR_RETURN(be32(argv + 4), 0u);
    if (std::strcmp(reinterpret_cast<const char*>(mem::host_ptr(name)), "ostra.rpx") != 0)
      return "program name is not ostra.rpx";
    return "";
  });
}

TEST(MainThread, LargeStackIsKept) {
  run_scenario([]() -> std::string {
    // 0x100000 is above the 64 KiB minimum, so it is not raised. The entry needs no registered
    // code because the cores are not started.
    start_main_thread({0x02000040, 0x100000});
    Thread* main = all_threads().at(0);
    CHECK_EQ_OR_RETURN(main->stack_top - main->stack_end, 0x100000u);
    return "";
  });
}
}  // namespace
