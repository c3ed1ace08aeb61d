/*
 * Tests guest threads from creation to exit: arguments, affinity, names, per-thread values,
 * interrupt masking, resume, join, yield and sleep. Cases that need no thread switch call from an
 * idle thread's context with no core running, then look at the os::Thread and at the guest record.
 * The others run as scenarios, in which service threads make the calls, guest_function() supplies
 * entry addresses for host functions, and results come back through static variables that the
 * scenario reads after waiting. Two further cases end a whole process, one from outside and one
 * through the guest's exit.
 */
#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <immintrin.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/scheduler_harness.h"
#include "guest_threads.h"
#include "hle_call.h"
#include "platform/env.h"

namespace {
using namespace ks;
using ::testing::HasSubstr;
using test::be32;
using test::call;
using test::logged;
using test::guest_function;
using test::idle_thread;
using test::ms_to_ticks;
using test::run_scenario;
using test::service;
using test::Trace;
using test::wait_until;

constexpr u32 kThreadA = 0x20000000;
constexpr u32 kThreadB = 0x20001000;
constexpr u32 kStackTop = 0x20100000;
constexpr u32 kOut = 0x20010000;


// Creates a thread with 0 for the two words between entry and stack. The stack is given by its
// high end, so the default covers 0x200FC000 to 0x20100000. The priority is signed here and is
// passed as its 32-bit pattern.
u32 create(GuestContext& c, u32 thread, u32 entry, s32 priority, u32 attributes, u32 stack_top = kStackTop,
           u32 stack_size = 0x4000) {
  return call(c, "OSCreateThread",
              {thread, entry, 0, 0, stack_top, stack_size, static_cast<u32>(priority), attributes});
}

// No core is started for these cases, so a thread they create never runs and its state can be
// examined at leisure.
class ThreadsOffCores : public ::testing::Test {
 protected:
  void SetUp() override {
    mem::reserve_guest_memory();
    self_ = &idle_thread()->context;
  }
  GuestContext& self() { return *self_; }
  GuestContext* self_ = nullptr;
};

struct CreateCase {
  u32 priority, attributes, stack_top, stack_size;
  bool ok;
};
class CreateArguments : public ThreadsOffCores, public ::testing::WithParamInterface<CreateCase> {};

TEST_P(CreateArguments, AreCheckedBeforeAnythingIsMade) {
  const CreateCase& c = GetParam();
  // Spreads the cases over different records: priority 31 with attributes 0x1F gives 62 * 0x2000,
  // or 0x7C000 past kThreadA. No refused case shares an address with an accepted one, whose thread
  // the lookup below would find.
  const u32 thread = kThreadA + 0x2000 * (c.priority + c.attributes);
  std::string log;
  u32 r = 0;
  log = logged([&] { r = create(self(), thread, 0x02000100, c.priority, c.attributes, c.stack_top, c.stack_size); });
  EXPECT_EQ(r, c.ok ? 1u : 0u);
  os::SchedLock lock;
  // A refused call must leave no thread behind, so the lookup has to agree with the result.
  EXPECT_EQ(os::thread_by_address(thread) != nullptr, c.ok);
  if (!c.ok) {
    EXPECT_THAT(log, HasSubstr(fmt::format("W OSCreateThread: invalid arguments (prio {}, attr {:X})",
                                           static_cast<s32>(c.priority), c.attributes)));
  }
}

// Covers both sides of each limit: priority 31 and attributes 0x1F are accepted, 32 and 0x20 are
// refused. A stack top of 0, a stack size of 0 and the priority -1, written as 0xFFFFFFFF, are
// refused too.
INSTANTIATE_TEST_SUITE_P(Cases, CreateArguments,
                         ::testing::Values(CreateCase{31, 0x1F, kStackTop, 0x4000, true},
                                           CreateCase{0, 0, kStackTop, 0x4000, true},
                                           CreateCase{32, 0, kStackTop, 0x4000, false},
                                           CreateCase{0, 0x20, kStackTop, 0x4000, false},
                                           CreateCase{1, 0, 0, 0x4000, false},
                                           CreateCase{2, 0, kStackTop, 0, false},
                                           CreateCase{0xFFFFFFFF, 0, kStackTop, 0x4000, false}));

TEST_F(ThreadsOffCores, CreationLogsAndRecordsTheThread) {
  // Attributes 9 is 1 + 8: bit 0 allows core 0, and bit 3 makes the thread detached.
  std::string log = logged([&] { create(self(), kThreadA, 0x02000100, 20, 0x9); });
  EXPECT_THAT(log, HasSubstr("[thread] OSCreateThread 20000000 entry 02000100 prio 20 attr 9 stack 200FC000-20100000"));
  os::SchedLock lock;
  os::Thread* t = os::thread_by_address(kThreadA);
  ASSERT_NE(t, nullptr);
  // The scheduler holds the guest's priority 20 as 84, which is 64 higher. OSGetThreadPriority
  // gives the guest's own number back.
  EXPECT_EQ(t->base_priority, 84);
  EXPECT_EQ(t->affinity, 1);
  EXPECT_EQ(t->detached, 1);
  EXPECT_EQ(t->state, os::ThreadState::suspended);
}

TEST_F(ThreadsOffCores, PriorityAffinityAndNames) {
  create(self(), kThreadB, 0x02000100, 20, 2);
  EXPECT_EQ(call(self(), "OSGetThreadPriority", {kThreadB}), 20u);
  // Where no thread exists, the answer is 16.
  EXPECT_EQ(call(self(), "OSGetThreadPriority", {0x20F00000}), 16u);
  // Mask 8 names none of cores 0 to 2, so the call gives 0 and the affinity stays 2.
  EXPECT_EQ(call(self(), "OSSetThreadAffinity", {kThreadB, 8}), 0u);
  EXPECT_EQ(os::thread_by_address(kThreadB)->affinity, 2);
  // Bits above core 2 are dropped when at least one valid bit is left: 0xF becomes 7.
  EXPECT_EQ(call(self(), "OSSetThreadAffinity", {kThreadB, 0xF}), 1u);
  EXPECT_EQ(os::thread_by_address(kThreadB)->affinity, 7);
  EXPECT_EQ(call(self(), "OSSetThreadAffinity", {0x20F00000, 1}), 0u);

  test::put_string(kOut, "Worker");
  EXPECT_THAT(logged([&] { call(self(), "OSSetThreadName", {kThreadB, kOut}); }),
              HasSubstr("[thread] OSSetThreadName 20001000 \"Worker\""));
  EXPECT_EQ(os::thread_by_address(kThreadB)->name, "Worker");
  // The record keeps the guest address of the name at offset 1472, beside the text held in the
  // os::Thread.
  EXPECT_EQ(be32(kThreadB + 1472), kOut);
  EXPECT_THAT(logged([&] { call(self(), "OSSetThreadName", {kThreadB, 0}); }),
              HasSubstr("[thread] OSSetThreadName 20001000 \"\""));
  EXPECT_EQ(os::thread_by_address(kThreadB)->name, "");
  // An address without a thread still gets the word and the line.
  EXPECT_THAT(logged([&] { call(self(), "OSSetThreadName", {0x20F00000, kOut}); }), HasSubstr("20F00000 \"Worker\""));
  EXPECT_EQ(be32(0x20F00000 + 1472), kOut);
}

TEST_F(ThreadsOffCores, SpecificValuesAndErrorNumberLiveInTheCallersRecord) {
  const u32 record = os::thread_of(&self())->guest_thread;
  // The 16 values lie in the record from offset 1404, four bytes each, so the last one is at 1404
  // + 60.
  for (u32 i = 0; i < 16; ++i) call(self(), "OSSetThreadSpecific", {i, 0x100 + i});
  for (u32 i = 0; i < 16; ++i) EXPECT_EQ(call(self(), "OSGetThreadSpecific", {i}), 0x100 + i);
  EXPECT_EQ(be32(record + 1404 + 4 * 15), 0x10Fu);
  // The word right behind the 16 values. Index 16 would land on it, so it must be the same after
  // the refused call.
  const u32 after = be32(record + 1404 + 64);
  call(self(), "OSSetThreadSpecific", {16, 0xBAD});
  EXPECT_EQ(be32(record + 1404 + 64), after);
  EXPECT_EQ(call(self(), "OSGetThreadSpecific", {16}), 0u);
  call(self(), "__gh_set_errno", {34});
  EXPECT_EQ(be32(record + 768), 34u);
  EXPECT_EQ(call(self(), "OSGetCurrentThread"), record);
}

TEST_F(ThreadsOffCores, InterruptMasking) {
  // Each call gives the state before it: 1 for enabled, then 0 as masking is already on. Restoring
  // 0 keeps it on, restoring 1 turns it off though the result is still the old 0, and the next
  // disable gives 1 to prove it.
  EXPECT_EQ(call(self(), "OSDisableInterrupts"), 1u);
  EXPECT_EQ(call(self(), "OSDisableInterrupts"), 0u);
  EXPECT_EQ(call(self(), "OSRestoreInterrupts", {0}), 0u);
  EXPECT_EQ(call(self(), "OSRestoreInterrupts", {1}), 0u);
  EXPECT_EQ(call(self(), "OSDisableInterrupts"), 1u);
  // Leaves interrupts enabled again.
  call(self(), "OSRestoreInterrupts", {1});
  std::memset(mem::host_ptr(kOut), 0xEE, 20);
  call(self(), "OSInitThreadQueue", {kOut});
  EXPECT_EQ(be32(kOut + 12), 0u);
  // The queue record ends before offset 16, so the fill there must survive.
  EXPECT_EQ(be32(kOut + 16), 0xEEEEEEEEu);
}

// Guest code of the scenarios.
Trace g_trace;
// Shared through globals because the entries below are plain functions that cannot capture
// anything.
std::atomic<int> g_ran{0};
void entry_counts(GuestContext* c, u8*) {
  ++g_ran;
  c->gpr[3] = 77;  // returning ends the thread with r3
}
// Sleeps first so that a join has something to wait for, then exits with a value. The trace line
// is reached only if OSExitThread returns.
void entry_exits(GuestContext* c, u8*) {
  const u64 t = ms_to_ticks(2);
  call(*c, "OSSleepTicks", {u32(t >> 32), u32(t)});
  call(*c, "OSExitThread", {0x1234});
  g_trace.add("after-exit");
}

TEST(Threads, CreatedThreadWaitsForResume) {
  run_scenario([] {
    static const u32 entry = guest_function(&entry_counts);
    static std::atomic<int> step{0};
    static std::string error;
    service("creator", 20, 1, [](os::Thread& t) {
      GuestContext& c = t.context;
      if (create(c, kThreadA, entry, 10, 0) != 1) error = "create failed";
      // The new thread has priority 10, more urgent than the creator's 20, so a yield would let it
      // in if it were ready to run.
      test::yield_now(t);
      if (g_ran != 0) error = "ran before resume";
      // The result is 1 when the call releases a suspended thread. A second resume and an address
      // without a thread both give 0.
      if (call(c, "OSResumeThread", {kThreadA}) != 1) error = "first resume";
      if (call(c, "OSResumeThread", {kThreadA}) != 0) error = "second resume";
      if (call(c, "OSResumeThread", {0x20F00000}) != 0) error = "resume of no thread";
      if (call(c, "OSJoinThread", {kThreadA, kOut}) != 1) error = "join";
      // 77 is what entry_counts left in r3 when it returned.
      if (be32(kOut) != 77) error = fmt::format("exit value {}", be32(kOut));
      step = 1;
    });
    os::start_cores();
    if (!wait_until([] { return step == 1; })) return std::string("creator did not finish");
    // Exactly one run: the second resume must not have started the thread again.
    CHECK_EQ_OR_RETURN(g_ran.load(), 1);
    return error;
  });
}

TEST(Threads, JoinWaitsForTheExitValue) {
  run_scenario([] {
    static const u32 exits = guest_function(&entry_exits), counts = guest_function(&entry_counts);
    static std::atomic<int> step{0};
    static std::string error;
    service("joiner", 20, 7, [](os::Thread& t) {
      GuestContext& c = t.context;
      create(c, kThreadA, exits, 10, 0);
      call(c, "OSResumeThread", {kThreadA});
      const u64 start = os::host_ns();
      if (call(c, "OSJoinThread", {kThreadA, kOut}) != 1) error = "join";
      if (os::host_ns() - start < 2'000'000) error = "join returned before the thread slept";
      if (be32(kOut) != 0x1234) error = fmt::format("exit value {:X}", be32(kOut));
      // Cleared so that the second join has to store the value itself. A thread that has ended can
      // be joined again and gives the same value.
      test::put_be32(kOut, 0);
      if (call(c, "OSJoinThread", {kThreadA, kOut}) != 1 || be32(kOut) != 0x1234) error = "second join";
      if (call(c, "OSJoinThread", {kThreadA, 0}) != 1) error = "join without a result address";
      // This thread is never resumed, so a join that waited for it would hang. Being detached, it
      // is refused at once with 0.
      create(c, kThreadB, counts, 10, 8);  // detached
      if (call(c, "OSJoinThread", {kThreadB, kOut}) != 0) error = "join of a detached thread";
      if (call(c, "OSJoinThread", {0x20F00000, kOut}) != 0) error = "join of no thread";
      step = 1;
    });
    os::start_cores();
    if (!wait_until([] { return step == 1; })) return std::string("joiner did not finish");
    // Gives the ended thread time to add its line, in case OSExitThread did return.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (g_trace.joined().find("after-exit") != std::string::npos) return std::string("OSExitThread returned");
    return error;
  });
}

// Guest threads made, run, ended and joined again and again on every core while host threads
// that never sleep take the machine's processors: each switch, each retired fiber and each
// record used again meets a core thread that the system stopped anywhere.
void entry_returns_its_argument(GuestContext* c, u8*) { c->gpr[3] = c->gpr[3] + 1; }
// Takes the argument out of r3 before the yield, because call() uses the same register for its own
// arguments and result.
void entry_yields_then_exits(GuestContext* c, u8*) {
  const u32 value = c->gpr[3] + 1;
  call(*c, "OSYieldThread");
  call(*c, "OSExitThread", {value});
}

TEST(Threads, CreateExitAndJoinLoopBesideBusyHostThreads) {
  run_scenario([] {
    static const u32 returns = guest_function(&entry_returns_its_argument);
    static const u32 yields = guest_function(&entry_yields_then_exits);
    static std::atomic<long> rounds{0};
    static std::atomic<int> finished{0};
    static std::atomic<bool> stop{false};
    static std::mutex error_mutex;
    static std::string error;
    constexpr int kRounds = 400;
    // At least one busy thread for each processor, and at least four, since hardware_concurrency()
    // may give 0 when the number is unknown.
    for (unsigned i = 0; i < std::max(4u, std::thread::hardware_concurrency()); ++i)
      std::thread([] {
        while (!stop.load(std::memory_order_relaxed)) _mm_pause();
      }).detach();
    for (u32 core = 0; core < os::kCoreCount; ++core) {
      service("joiner", 20, static_cast<u8>(1u << core), [core](os::Thread& t) {
        GuestContext& c = t.context;
        // Two records per joiner, each used again every other round, and its exit value, all in
        // a block of its own (a record is cleared when it is made); the made threads may run on
        // any core.
        const u32 block = kThreadA + 0x10000 * core;
        const u32 records[2] = {block, block + 0x2000};
        // Each core has its own 0x100000 of stack area. The two records use stacks whose tops are
        // 0x8000 apart and which are 0x4000 long, so they do not overlap.
        const u32 stack = kStackTop + 0x100000 * core;
        const u32 out = block + 0x4000;
        for (int i = 0; i < kRounds; ++i) {
          const u32 record = records[i & 1];
          // Every third round takes the yielding entry while the record changes every round. The
          // pattern repeats after six rounds, so each record meets both ways of ending.
          const bool yield_first = i % 3 == 0;
          // Called directly rather than through create(), because the round number is passed as
          // the argument that the entry finds in r3. Attributes 7 allows all three cores.
          call(c, "OSCreateThread", {record, yield_first ? yields : returns, u32(i), 0, stack - 0x8000 * (i & 1),
                                     0x4000, 10, 7});
          call(c, "OSResumeThread", {record});
          // A join that stores nothing then reads as 0, which no round expects: round 0 already
          // wants 1.
          test::put_be32(out, 0);
          if (call(c, "OSJoinThread", {record, out}) != 1 || be32(out) != u32(i) + 1) {
            // Joiners on several cores may fail at the same time, and the string is shared between
            // them.
            std::lock_guard lock(error_mutex);
            error = fmt::format("core {} round {}: join gave {:X}", core, i, be32(out));
            break;
          }
          ++rounds;
        }
        // Also reached after a failed round, so that the scenario does not have to wait for a
        // stall to report the error.
        ++finished;
      });
    }
    os::start_cores();
    // Waits as long as the round counter keeps moving instead of for a fixed time, since the busy
    // threads can make each round slow.
    const bool ended = test::wait_while_progressing([] { return finished == int(os::kCoreCount); },
                                                    [] { return rounds.load(); });
    stop = true;
    if (!ended) return fmt::format("the joiners stalled after {} rounds", rounds.load());
    std::lock_guard lock(error_mutex);
    return error;
  });
}

TEST(Threads, IdentityYieldAndSleep) {
  run_scenario([] {
    // Core 2's threads and core 0's threads write apart: the cores run at once, so one trace
    // would interleave them in any order.
    static Trace trace, core0;
    static std::atomic<int> done{0};
    static std::string error;
    // Two threads of equal priority on core 2 alone. Each yield must pass the core to the other,
    // so the trace alternates whichever of them starts.
    for (const char* name : {"a", "b"})
      service(name, 20, 4, [name](os::Thread& t) {
        if (call(t.context, "OSGetCoreId") != 2) error = "core id";
        if (call(t.context, "OSGetCurrentThread") != t.guest_thread) error = "current thread";
        for (int i = 1; i <= 2; ++i) {
          trace.add(fmt::format("{}{}", name, i));
          call(t.context, "OSYieldThread");
        }
        ++done;
      });
    service("sleeper", 10, 1, [](os::Thread& t) {
      const u64 start = os::host_ns();
      // While the sleeper, priority 10, waits, the thread named low, priority 30, gets core 0.
      // That is why "low" must come before "slept0", even for a sleep of zero ticks.
      call(t.context, "OSSleepTicks", {0, 0});  // still waits for the next timer tick
      core0.add("slept0");
      const u64 t3 = ms_to_ticks(3);
      call(t.context, "OSSleepTicks", {u32(t3 >> 32), u32(t3)});
      if (os::host_ns() - start < 3'000'000) error = "3 ms sleep ended early";
      ++done;
    });
    service("low", 30, 1, [](os::Thread&) { core0.add("low"); });
    os::start_cores();
    // Counts a, b and the sleeper. The thread named low is not counted; the comparison of core0
    // shows whether it ran.
    if (!wait_until([] { return done == 3; })) return std::string("threads did not finish");
    const std::string got = trace.joined();
    if (got != "a1 b1 a2 b2" && got != "b1 a1 b2 a2") return fmt::format("yield did not alternate: {}", got);
    if (core0.joined() != "low slept0") return fmt::format("the sleep did not let core 0 go: {}", core0.joined());
    return error;
  });
}

TEST(Threads, HugeSleepWaitsForEver) {
  run_scenario([] {
    static std::atomic<int> woke{0};
    const u64 huge = 18'446'744'073ull * 62'156'250;  // its nanoseconds plus now pass 2^64
    service("sleeper", 20, 1, [huge](os::Thread& t) {
      call(t.context, "OSSleepTicks", {u32(huge >> 32), u32(huge)});
      ++woke;
    });
    os::start_cores();
    // A deadline that wrapped round would already have passed, and the sleeper would wake well
    // within this pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return std::string(woke ? "a huge sleep ended at once" : "");
  });
}

TEST(Threads, AffinityChangeMovesARunningThread) {
  run_scenario([] {
    static std::atomic<int> moved{0};
    static std::atomic<os::Thread*> spinner{nullptr};
    service("spinner", 20, 1, [](os::Thread& t) {
      spinner = &t;
      // Nothing else may run on core 0, so only the affinity change asks the spinner to go.
      while (!t.context.reschedule_word().load()) _mm_pause();
      // The spinner leaves its loop when the reschedule word is set, and gives the core up here.
      // The call returns on the new core.
      call(t.context, "OSYieldThread");
      // One is added so that 0 can mean that nothing has moved yet. Arriving on core 2 therefore
      // gives 3.
      moved = 1 + static_cast<int>(t.context.core_index);
    });
    service("mover", 20, 2, [](os::Thread& t) {
      while (!spinner) test::yield_now(t);
      // Waits until the scheduler lists the spinner as running, as the case is about moving a
      // thread in that state. The lock is taken anew in each pass, so the cores can get it in
      // between.
      while (true) {
        os::SchedLock lock;
        if (spinner.load()->state == os::ThreadState::running) break;
      }
      // Mask 4 is core 2 alone, which takes away the core the spinner is on.
      call(t.context, "OSSetThreadAffinity", {spinner.load()->guest_thread, 4});
    });
    os::start_cores();
    if (!wait_until([] { return moved > 0; })) return std::string("the spinner was not asked to leave core 0");
    return std::string(moved == 3 ? "" : fmt::format("moved to core {}", moved - 1));
  });
}

#ifdef _WIN32
int own_process_id() { return int(GetCurrentProcessId()); }
// Wine ends a process the system killed from outside (an out-of-memory kill) with status 0.
void end_from_outside(int pid) {
  if (HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(pid))) {
    TerminateProcess(h, 0);
    CloseHandle(h);
  }
}
#else
int own_process_id() { return int(getpid()); }
// SIGKILL cannot be caught, so the child has no chance to report anything before it ends.
void end_from_outside(int pid) { kill(pid, SIGKILL); }
#endif

// A scenario's child that the test ends from outside while its guest thread works is reported
// failed: it never said that its scenario passed. The child names its process in a file the
// test watches; the test's process names the file through the environment, which the child
// (this program started afresh) inherits.
TEST(Scenario, AChildEndedFromOutsideIsReportedFailed) {
  static constexpr const char* kParent = "KS_TEST_SCENARIO_PARENT";
  // This body runs in both processes, and the variable tells them apart. Where it is missing, the
  // process is the parent: it builds the file name from its own id and starts the watcher. The
  // child builds the same name from the inherited value.
  const std::optional<std::string> parent = platform::get_env(kParent);
  const std::string file_name = "ks_scenario_child_of_" + (parent ? *parent : std::to_string(own_process_id()));
  static std::filesystem::path file;
  file = std::filesystem::temp_directory_path() / file_name;
  std::atomic<bool> over{false}, ended{false};
  std::thread watcher;
  if (!parent) {
    std::error_code ec;
    // A file left by an earlier process with the same id would make the watcher end whatever
    // process now has the number in it.
    std::filesystem::remove(file, ec);
    // Must be set before the scenario starts its child, which gets a copy of the environment at
    // that moment.
    setenv(kParent, std::to_string(own_process_id()).c_str(), 1);
    watcher = std::thread([&] {
      while (!over) {
        int pid = 0;
        // Until the file exists the read fails and the loop tries again.
        if (std::ifstream(file) >> pid) {
          end_from_outside(pid);
          ended = true;
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
#ifdef _WIN32
  const char* kReported = "Result: died but not with expected error.";
#else
  const char* kReported = "Terminated by signal 9";
#endif
  // Turns the failure that run_scenario reports into the expected outcome. The case fails if the
  // scenario passes or if the report lacks the text in kReported.
  EXPECT_NONFATAL_FAILURE(run_scenario([] {
    static std::atomic<long> steps{0};
    service("worker", 20, 1, [](os::Thread& t) {
      for (;;) {
        ++steps;
        test::yield_now(t);
      }
    });
    os::start_cores();
    if (!wait_until([] { return steps > 0; })) return std::string("the worker never ran");
    // The id is written under another name and then renamed, so the watcher sees either no file or
    // a complete one, never half a number.
    std::filesystem::path part = file;
    part += ".part";
    std::ofstream(part) << own_process_id() << "\n";
    std::filesystem::rename(part, file);
    // Works on until it is ended; had the test not ended it, it would pass.
    wait_until([] { return false; });
    return std::string();
  }), kReported);
  // With the variable already set there is no watcher to join, and the file and the variable
  // belong to the parent.
  if (parent) return;
  // Ends the watcher's loop even if the file never appeared; without it the join would not return.
  over = true;
  watcher.join();
  // Scenarios started later by this process must not inherit the variable.
  unsetenv(kParent);
  std::error_code ec;
  std::filesystem::remove(file, ec);
  EXPECT_TRUE(ended) << "the test never found the child's process";
}

TEST(Threads, GuestExitEndsTheProcessWithItsStatus) {
  // In this style the death test starts the program afresh for the child, so the child does not
  // begin as a copy of a process that may already have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit comes from a created guest thread rather than from the main one, and must end the
  // whole process with status 7. If it does not, the child gives up after 10 seconds with status
  // 0, which fails the check instead of hanging.
  EXPECT_EXIT(
      {
        test::boot_guest_system();
        static const u32 entry = guest_function([](GuestContext* c, u8*) { call(*c, "exit", {7}); });
        service("creator", 20, 2, [](os::Thread& t) {
          create(t.context, kThreadA, entry, 16, 0);
          call(t.context, "OSResumeThread", {kThreadA});
        });
        os::start_cores();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(7), "guest called exit\\(7\\)");
}
}  // namespace
