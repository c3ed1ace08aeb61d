#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/guest_memory.h"
#include "core/os/guest_time.h"
#include "scheduler_harness.h"

namespace {
using namespace ks;
using namespace ks::os;
using ks::test::poll_reschedule;
using ks::test::run_scenario;
using ks::test::service;
using ks::test::Trace;
using ks::test::wait_on;
using ks::test::wait_until;
using ks::test::wait_while_progressing;
using ks::test::wake_one;
using ks::test::yield_now;

std::string expect_trace(Trace& trace, const std::string& want) {
  std::string got = trace.joined();
  return got == want ? "" : fmt::format("trace '{}', expected '{}'", got, want);
}

// One core: the most urgent ready thread runs first, equal priorities in the order in which
// they became ready; nothing preempts a thread that never reaches a reschedule point.
TEST(Scheduler, PriorityThenFirstComeOnOneCore) {
  run_scenario([] {
    static Trace trace;
    static std::atomic<int> done{0};
    const std::pair<const char*, s32> threads[] = {{"x50", 50}, {"y10", 10}, {"z30", 30},
                                                   {"w10", 10}, {"v30", 30}};
    for (auto [name, prio] : threads)
      service(name, prio, 1, [name = name](Thread&) {
        trace.add(name);
        ++done;
      });
    start_cores();
    if (!wait_until([] { return done == 5; })) return std::string("threads did not finish");
    return expect_trace(trace, "y10 w10 z30 v30 x50");
  });
}

TEST(Scheduler, AffinityChoosesTheCore) {
  run_scenario([] {
    static std::atomic<int> done{0};
    static std::atomic<u32> seen[8];
    static WaitList parked;
    for (u8 mask : {1, 2, 4}) {
      service("pinned", 20, mask, [mask](Thread& t) {
        seen[mask] = 1u << t.context.core_index;
        if (current_core() != &cores()[t.context.core_index]) seen[mask] = 0xFF;
        ++done;
      });
    }
    // Woken from another core, a thread pinned to core 2 still resumes on core 2.
    service("moved", 20, 4, [](Thread& t) {
      wait_on(t, parked);
      seen[7] = 1u << current_core()->index;
      ++done;
    });
    // A thread allowed on no emulated core never runs.
    service("nowhere", 5, 8, [](Thread&) { seen[0] = 1; });
    start_cores();
    if (!wait_until([] { return done == 3; })) return std::string("pinned threads did not run");
    for (u8 mask : {1, 2, 4})
      if (seen[mask] != mask) return fmt::format("mask {} ran on core bit {:x}", mask, u32(seen[mask]));
    service("waker", 20, 1, [](Thread&) {
      while (!wake_one(parked)) yield_now(*current_thread());
    });
    if (!wait_until([] { return done == 4; })) return std::string("moved thread was not woken");
    if (seen[7] != 4) return fmt::format("woken thread resumed on core bit {:x}", u32(seen[7]));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return std::string(seen[0] ? "thread without a core ran" : "");
  });
}

// Deadlines end waits at a timer pass with result 2; a signal first gives 1 and takes the
// thread off the timed list, so a later wait is not cut short by the old deadline.
TEST(Scheduler, DeadlinesTimeOutAndSignalsWin) {
  run_scenario([] {
    static std::atomic<int> done{0};
    static std::string error;
    static WaitList never, first, second, pause;
    service("timeout", 20, 1, [](Thread& t) {
      const u64 start = host_ns();
      u8 r = wait_on(t, never, start + 3'000'000);
      if (r != 2) error += fmt::format("timed wait gave {}; ", r);
      if (host_ns() < start + 3'000'000) error += "timed wait ended early; ";
      // A deadline that has already come ends at the next timer pass.
      r = wait_on(t, never, host_ns());
      if (r != 2) error += fmt::format("due deadline gave {}; ", r);
      if (!never.empty()) error += "timed-out thread left in its list; ";
      ++done;
    });
    // The waker shares the core and is less urgent, so it runs as soon as the signalled
    // thread waits, long before that wait's deadline.
    service("signalled", 20, 2, [](Thread& t) {
      u8 r = wait_on(t, first, host_ns() + 200'000'000);
      if (r != 1) error += fmt::format("signalled wait gave {}; ", r);
      r = wait_on(t, second);  // no deadline: only the waker below ends it
      if (r != 1) error += fmt::format("second wait gave {}; ", r);
      ++done;
    });
    service("waker", 30, 2, [](Thread& t) {
      if (!wake_one(first)) error += "signalled thread was not waiting; ";
      wait_on(t, pause, host_ns() + 260'000'000);  // outlives the first deadline
      if (!wake_one(second)) error += "signalled thread left its second wait early; ";
      ++done;
    });
    start_cores();
    if (!wait_until([] { return done == 3; })) return std::string("waits did not end");
    return error;
  });
}

// A ping-pong between cores that keep going idle, and a host thread that wakes a guest
// waiter while its core sleeps: every wake-up must arrive. A lost one is a round that never
// comes, so the rounds may be slow but must not stop.
TEST(Scheduler, WakeUpsAreNeverLost) {
  run_scenario([] {
    static WaitList lists[2];
    static int turn = 0;  // under the scheduler lock
    static std::atomic<int> done{0}, rounds{0};
    constexpr int kRounds = 3000;
    for (int side = 0; side < 2; ++side) {
      service("pong", 20, static_cast<u8>(1u << side), [side](Thread& t) {
        for (int i = 0; i < kRounds; ++i) {
          SchedLock lock;
          while (turn != side) block(&t, &lists[side], 0);
          turn = 1 - side;
          ++rounds;
          lists[1 - side].wake_one(1);
        }
        ++done;
      });
    }
    static WaitList host_list;
    static std::atomic<int> woken{0};
    static Thread* sleeper = service("sleeper", 20, 4, [](Thread& t) {
      for (int i = 0; i < 200; ++i) {
        wait_on(t, host_list);
        ++woken;
      }
    });
    start_cores();
    for (int i = 0; i < 200; ++i) {
      if (!wait_until([] {
            SchedLock lock;
            return sleeper->state == ThreadState::waiting;
          }))
        return fmt::format("sleeper not waiting before wake {}", i);
      // Vary the gap so the core is found spinning, asleep or just leaving its sleep.
      std::this_thread::sleep_for(std::chrono::microseconds((i % 7) * 500));
      const int before = woken;
      {
        SchedLock lock;
        host_list.wake_one(1);
      }
      if (!wait_until([before] { return woken == before + 1; }))
        return fmt::format("host wake {} was lost", i);
    }
    if (!wait_while_progressing([] { return done == 2; }, [] { return long(rounds); }))
      return fmt::format("ping-pong stalled at round {} of {}", rounds.load(), 2 * kRounds);
    return std::string();
  });
}

TEST(Scheduler, YieldGivesTheCoreOnlyToEqualOrBetter) {
  run_scenario([] {
    static Trace trace;
    static std::atomic<int> done{0};
    for (const char* name : {"a", "b"})
      service(name, 20, 1, [name](Thread& t) {
        trace.add(fmt::format("{}1", name));
        yield_now(t);
        trace.add(fmt::format("{}2", name));
        ++done;
      });
    service("low", 30, 1, [](Thread&) {
      trace.add("low");
      ++done;
    });
    start_cores();
    if (!wait_until([] { return done == 3; })) return std::string("threads did not finish");
    if (auto e = expect_trace(trace, "a1 b1 a2 b2 low"); !e.empty()) return e;
    // Alone on its core, a yielding thread keeps running.
    static std::atomic<int> alone{0};
    service("alone", 20, 2, [](Thread& t) {
      for (int i = 0; i < 100; ++i) yield_now(t);
      alone = t.context.core_index == 1 ? 1 : 2;
    });
    if (!wait_until([] { return alone != 0; })) return std::string("lone yielder stalled");
    return std::string(alone == 1 ? "" : "lone yielder moved");
  });
}

// Equal priorities on one core take turns only through the timer's reschedule requests.
void expect_sliced(u8 affinity, int threads) {
  run_scenario([=] {
    static std::atomic<int> started{0};
    static std::atomic<int> finished{0};
    static int total;
    total = threads;
    for (int i = 0; i < threads; ++i)
      service("spinner", 40, affinity, [](Thread& t) {
        ++started;
        while (started < total) poll_reschedule(t);
        ++finished;
      });
    start_cores();
    if (!wait_until([] { return finished == total; }))
      return fmt::format("only {} of {} spinners ever ran", started.load(), total);
    return std::string();
  });
}

TEST(Scheduler, EqualPrioritiesAreEventuallySlicedOnOneCore) { expect_sliced(1, 3); }
TEST(Scheduler, EqualPrioritiesAreEventuallySlicedOnThreeCores) { expect_sliced(7, 7); }

// A less urgent thread is never given a slice; a more urgent one is asked for at once.
TEST(Scheduler, ReschedulePriorityRules) {
  run_scenario([] {
    static std::string error;
    static std::atomic<int> done{0};
    static std::atomic<bool> busy_done{false};
    service("busy", 20, 1, [](Thread& t) {
      const u64 end = host_ns() + 20'000'000;
      while (host_ns() < end) poll_reschedule(t);
      busy_done = true;
      ++done;
    });
    service("less urgent", 30, 1, [](Thread&) {
      if (!busy_done) error += "a less urgent thread was sliced in; ";
      ++done;
    });
    static WaitList park70, park80;
    static std::atomic<bool> urgent_ran{false};
    static Thread* urgent = service("urgent", 70, 2, [](Thread& t) {
      wait_on(t, park70);
      urgent_ran = true;
      ++done;
    });
    static Thread* peer = service("peer", 80, 2, [](Thread& t) {
      wait_on(t, park80);
      ++done;
    });
    service("runner", 80, 2, [](Thread& t) {
      {
        SchedLock lock;
        while (peer->state != ThreadState::waiting || urgent->state != ThreadState::waiting) {
          yield_current(&t);
        }
        park80.wake_one(1);  // 80 against 80: no request at once
        if (t.context.reschedule_word().load()) error += "equal priority asked at once; ";
        park70.wake_one(1);  // 70 against 80: asked at once
        if (!t.context.reschedule_word().load()) error += "urgent thread did not ask at once; ";
      }
      poll_reschedule(t);
      if (!urgent_ran) error += "urgent thread did not take the core; ";
      ++done;
    });
    start_cores();
    if (!wait_until([] { return done == 5; })) return std::string("threads did not finish: " + error);
    return error;
  });
}

TEST(Scheduler, DisabledInterruptsStopSlicingForTheirThreadOnly) {
  run_scenario([] {
    static std::string error;
    static std::atomic<int> phase{0};
    static std::atomic<int> done{0};
    service("masked", 20, 1, [](Thread& t) {
      if (!set_interrupts_enabled(&t.context, false)) error += "interrupts started disabled; ";
      const u64 end = host_ns() + 10'000'000;
      while (host_ns() < end) poll_reschedule(t);
      phase = 1;
      if (set_interrupts_enabled(&t.context, true)) error += "restore saw enabled; ";
      while (done == 0) poll_reschedule(t);
      ++done;
    });
    service("peer", 20, 1, [](Thread&) {
      if (phase != 1) error += "sliced while interrupts were disabled; ";
      ++done;
    });
    // A thread that blocks with interrupts disabled must not take time slicing away from
    // the threads that run on its core afterwards.
    static WaitList forever;
    service("blocker", 10, 2, [](Thread& t) {
      set_interrupts_enabled(&t.context, false);
      wait_on(t, forever);
    });
    static std::atomic<int> started{0};
    for (int i = 0; i < 2; ++i)
      service("spinner", 20, 2, [](Thread& t) {
        ++started;
        while (started < 2) poll_reschedule(t);
        ++done;
      });
    start_cores();
    if (!wait_until([] { return done == 4; }))
      return fmt::format("threads did not finish ({} done): {}", done.load(), error);
    return error;
  });
}

// Several ready threads of one priority on three cores all make progress, and threads
// that exit free their fibers while others keep being created.
TEST(Scheduler, ManyShortThreadsOnThreeCores) {
  run_scenario([] {
    static std::atomic<int> done{0};
    start_cores();
    for (int i = 0; i < 120; ++i)
      service("short", 40 + i % 3, 7, [](Thread& t) {
        yield_now(t);
        ++done;
      });
    if (!wait_until([] { return done == 120; })) return fmt::format("{} of 120 finished", done.load());
    return std::string();
  });
}
bool core_asleep(u32 core) {
  return wait_until([core] { return cores()[core].sleeping.load() == 1; });
}

// Idle cores sleep until told. A thread that becomes ready for a sleeping core runs there,
// whether it was started, resumed, woken by this host thread or woken by a thread that runs
// on another core.
TEST(IdleCores, SleepEndsWhenAThreadBecomesReadyForThem) {
  run_scenario([] {
    static std::atomic<u32> ran_on{0xFF};
    start_cores();
    if (!core_asleep(2)) return std::string("core 2 never went to sleep");
    service("started", 20, 4, [](Thread& t) { ran_on = t.context.core_index; });
    if (!wait_until([] { return ran_on != 0xFF; })) return std::string("started thread never ran");
    if (ran_on != 2) return fmt::format("started thread ran on core {}", ran_on.load());

    static Thread* resumed;
    const u32 stack = mem::sys_alloc(0x4000, 16);
    {
      SchedLock lock;
      resumed = new_thread(0, 20, 4, stack + 0x4000, 0x4000);  // suspended
      resumed->host_body = [](Thread& t) { ran_on = 10 + t.context.core_index; };
    }
    if (!core_asleep(2)) return std::string("core 2 did not sleep again");
    {
      SchedLock lock;
      resumed->resume();
    }
    if (!wait_until([] { return ran_on == 12; })) return fmt::format("resumed thread: {}", ran_on.load());

    static WaitList sleeper_list, waker_list;
    static std::atomic<int> woken{0};
    static std::atomic<bool> moved{false};
    static Thread* sleeper = service("sleeper", 20, 4, [](Thread& t) {
      for (;;) {
        wait_on(t, sleeper_list);
        if (t.context.core_index != 2) moved = true;
        ++woken;
      }
    });
    static Thread* waker = service("waker", 20, 1, [](Thread& t) {
      SchedLock lock;
      for (;;) {
        block(&t, &waker_list, 0);
        sleeper_list.wake_one(1);
      }
    });
    auto parked = [](Thread* t) {
      SchedLock lock;
      return t->state == ThreadState::waiting;
    };
    for (int i = 0; i < 200; ++i) {
      const bool from_core = i % 2;
      if (!wait_until([&] { return parked(sleeper) && parked(waker); }) || !core_asleep(2))
        return fmt::format("sleeper or its core not idle before wake {}", i);
      const int before = woken;
      {
        SchedLock lock;
        if (from_core)
          waker_list.wake_one(1);
        else
          sleeper->wake(1);
      }
      if (!wait_until([before] { return woken == before + 1; }))
        return fmt::format("wake {} (from {}) was lost", i, from_core ? "core 0" : "the host");
    }
    return std::string(moved ? "the sleeper left core 2" : "");
  });
}

// Two threads that can only finish together become ready at once for two sleeping cores:
// each core must be woken, not the first one twice.
TEST(IdleCores, TwoThreadsReadyAtOnceRunOnTwoCores) {
  run_scenario([] {
    static std::atomic<int> started{0}, finished{0};
    static std::atomic<u32> core_bits{0};
    start_cores();
    for (int round = 0; round < 50; ++round) {
      if (!core_asleep(1) || !core_asleep(2)) return fmt::format("cores 1 and 2 not asleep in round {}", round);
      started = 0;
      for (int i = 0; i < 2; ++i)
        service("pair", 20, 6, [](Thread& self) {
          core_bits |= 1u << self.context.core_index;
          ++started;
          // No reschedule point: the partner can only start on the other core.
          while (started < 2) std::this_thread::yield();
          ++finished;
        });
      const int want = 2 * (round + 1);
      if (!wait_until([want] { return finished == want; }))
        return fmt::format("round {}: only {} of the pair started", round, started.load());
    }
    return std::string(core_bits == 6 ? "" : fmt::format("ran on core bits {:x}", core_bits.load()));
  });
}

// The affinity of a queued thread changes with no notification (as OSSetThreadAffinity does):
// a sleeping core that the thread may now use still finds it.
TEST(IdleCores, AffinityChangeWhileQueuedReachesASleepingCore) {
  run_scenario([] {
    static std::atomic<bool> release{false};
    static std::atomic<u32> ran_on{0xFF};
    service("hog", 10, 1, [](Thread&) {
      while (!release) std::this_thread::yield();
    });
    static Thread* queued = service("queued", 20, 1, [](Thread& t) { ran_on = t.context.core_index; });
    start_cores();
    auto fail = [](std::string why) {
      release = true;
      return why;
    };
    if (!wait_until([] { return core_running_thread(0) && core_running_thread(0)->priority == 10; }))
      return fail("the hog never ran");
    if (!core_asleep(2)) return fail("core 2 never went to sleep");
    {
      SchedLock lock;
      if (queued->state != ThreadState::ready) return fail("the thread is not in the run queue");
      queued->affinity = 4;
    }
    const bool ran = wait_until([] { return ran_on != 0xFF; });
    release = true;
    if (!ran) return std::string("the moved thread never ran");
    return std::string(ran_on == 2 ? "" : fmt::format("the moved thread ran on core {}", ran_on.load()));
  });
}
}  // namespace
