/*
 * Drives the guest's mutexes, events, message queues and rendezvous, partly through call() with
 * guest function names and partly through the hle functions directly. Cases in which nothing
 * blocks run on two idle threads' contexts and read the guest records back word by word. Cases
 * that block run as scenarios: service threads are set up with a priority and a core mask,
 * start_cores() lets them run, and the scenario polls shared state with wait_until. A scenario
 * returns an empty string when it passes and a description of the failure otherwise.
 */
#include "os/sync.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>

#include "core/scheduler_harness.h"
#include "guest_threads.h"
#include "hle_call.h"

namespace {
using namespace ks;
using ::testing::HasSubstr;
using ::testing::Not;
using test::be32;
using test::call;
using test::logged;
using test::idle_thread;
using test::ms_to_ticks;
using test::run_scenario;
using test::service;
using test::Trace;
using test::wait_until;

// Guest addresses, far enough apart that no record reaches the next. kMessages is the slot storage
// of the queue, while kMessage is the buffer that a send reads from and a receive writes to.
constexpr u32 kMutex = 0x20000000;
constexpr u32 kEvent = 0x20000100;
constexpr u32 kQueue = 0x20000200;
constexpr u32 kMessages = 0x20000300;
constexpr u32 kRendezvous = 0x20000400;
constexpr u32 kMessage = 0x20000500;


// Single-thread behaviour needs no cores: nothing blocks.
class SyncOneThread : public ::testing::Test {
 protected:
  // The two calls to idle_thread() must give two different threads, since the mutex cases need a
  // and b to count as separate owners.
  void SetUp() override {
    mem::reserve_guest_memory();
    a = &idle_thread()->context;
    b = &idle_thread()->context;
  }
  GuestContext* a;
  GuestContext* b;
};

TEST_F(SyncOneThread, MutexIsRecursiveAndOwnedByOneThread) {
  // The 0xEE fill shows which bytes the init call writes: the tag appears at offset 0, and the
  // word at offset 4 keeps its fill.
  std::memset(mem::host_ptr(kMutex), 0xEE, 44);
  call(*a, "OSInitMutex", {kMutex});
  EXPECT_EQ(std::memcmp(mem::host_ptr(kMutex), "mUtX", 4), 0);
  EXPECT_EQ(be32(kMutex + 4), 0xEEEEEEEEu);
  call(*a, "OSLockMutex", {kMutex});
  call(*a, "OSLockMutex", {kMutex});  // returns at once: count 2
  // A successful try counts like a lock, so a now holds the mutex three times. For b the try gives
  // 0 and does not block.
  EXPECT_EQ(call(*a, "OSTryLockMutex", {kMutex}), 1u);
  EXPECT_EQ(call(*b, "OSTryLockMutex", {kMutex}), 0u);
  EXPECT_THAT(logged([&] { call(*b, "OSUnlockMutex", {kMutex}); }),
              HasSubstr("W unlock of mutex 20000000 not owned by the calling thread"));
  // The refused unlock by b must not have lowered the count: two locks and one try need exactly
  // these three unlocks, none of which may warn.
  for (int i = 0; i < 3; ++i) EXPECT_THAT(logged([&] { call(*a, "OSUnlockMutex", {kMutex}); }), Not(HasSubstr("W ")));
  EXPECT_EQ(call(*b, "OSTryLockMutex", {kMutex}), 1u);  // free after the third unlock
  call(*b, "OSUnlockMutex", {kMutex});
  // Unlocking a free mutex warns in the same way as unlocking another thread's.
  EXPECT_THAT(logged([&] { call(*b, "OSUnlockMutex", {kMutex}); }), HasSubstr("not owned by the calling thread"));
}

TEST_F(SyncOneThread, UninitialisedMutexWorksLikeAFreshOne) {
  // 0x40 past kMutex lies beyond the 44 bytes of the record used by the case above.
  const u32 m = kMutex + 0x40;
  std::memset(mem::host_ptr(m), 0, 44);
  call(*a, "OSLockMutex", {m});
  EXPECT_EQ(call(*b, "OSTryLockMutex", {m}), 0u);
  call(*a, "OSUnlockMutex", {m});
  EXPECT_EQ(be32(m), 0u);  // no tag written
  // These three calls have no expectation of their own: the check is that address 0 neither
  // crashes nor hangs.
  hle::mutex_init(0);      // a mutex without a guest record
  hle::mutex_lock(a, 0);
  hle::mutex_unlock(a, 0);
}

TEST_F(SyncOneThread, ManualResetEventStaysSetUntilReset) {
  // The arguments are the record, the initial value and the mode. The value is kept at offset 12
  // and the mode at offset 32, where 0 means manual reset and 1 auto reset.
  call(*a, "OSInitEvent", {kEvent, 0, 0});
  EXPECT_EQ(std::memcmp(mem::host_ptr(kEvent), "eVnT", 4), 0);
  EXPECT_EQ(be32(kEvent + 32), 0u);
  call(*a, "OSSignalEvent", {kEvent});
  EXPECT_EQ(be32(kEvent + 12), 1u);
  // The 64-bit time-out is passed as two words, high half first, after one filler word. Each of
  // the three waits returns 1 because a wait does not clear a manual-reset event.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(call(*a, "OSWaitEventWithTimeout", {kEvent, 0, 0, 0}), 1u);
  EXPECT_EQ(be32(kEvent + 12), 1u);
  call(*a, "OSResetEvent", {kEvent});
  EXPECT_EQ(be32(kEvent + 12), 0u);
  call(*a, "OSInitEvent", {kEvent, 7, 2});  // any non-zero value sets it, mode 2 is manual
  EXPECT_EQ(be32(kEvent + 12), 1u);
  EXPECT_EQ(be32(kEvent + 32), 0u);
}

TEST_F(SyncOneThread, AutoResetEventIsConsumedByOneWait) {
  call(*a, "OSInitEvent", {kEvent, 0, 1});
  EXPECT_EQ(be32(kEvent + 32), 1u);
  call(*a, "OSSignalEvent", {kEvent});
  EXPECT_EQ(be32(kEvent + 12), 1u);
  // No core runs here, so this wait must find the event already set. It consumes the signal, and
  // offset 12 goes back to 0.
  call(*a, "OSWaitEvent", {kEvent});
  EXPECT_EQ(be32(kEvent + 12), 0u);
  call(*a, "OSSignalEventAll", {kEvent});  // nobody waits: it stays set
  EXPECT_EQ(be32(kEvent + 12), 1u);
}

TEST_F(SyncOneThread, QueueWithoutTheBlockingFlag) {
  std::memset(mem::host_ptr(kQueue), 0, 64);
  call(*a, "OSInitMessageQueue", {kQueue, kMessages, 3});
  EXPECT_EQ(std::memcmp(mem::host_ptr(kQueue), "mSgQ", 4), 0);
  EXPECT_EQ(be32(kQueue + 36), kMessages);
  EXPECT_EQ(be32(kQueue + 40), 3u);
  std::vector<u32> sent;
  // Five sends meet three slots: the first three give 1, and the last two give 0 and are dropped.
  // The words at offsets 0 and 12 are both filled, so a copy that misses the end of the message
  // shows up.
  for (u32 i = 1; i <= 5; ++i) {
    test::put_be32(kMessage, i);
    test::put_be32(kMessage + 12, i * 100);
    sent.push_back(call(*a, "OSSendMessage", {kQueue, kMessage, 0}));
  }
  EXPECT_EQ(sent, (std::vector<u32>{1, 1, 1, 0, 0}));
  std::vector<u32> got;
  // Round 0 takes 1 and 2 and adds 10 and 11, leaving 3, 10, 11. Round 1 takes 3 and 10 and adds
  // 12 and 13, leaving 11, 12, 13 for the loop that drains the queue.
  for (int round = 0; round < 2; ++round) {  // the second round wraps the slot index to 0
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(call(*a, "OSReceiveMessage", {kQueue, kMessage, 0}), 1u);
      got.push_back(be32(kMessage));
      EXPECT_EQ(be32(kMessage + 12), got.back() * 100);
    }
    for (u32 i = 0; i < 2; ++i) {
      test::put_be32(kMessage, 10 + round * 2 + i);
      test::put_be32(kMessage + 12, (10 + round * 2 + i) * 100);
      call(*a, "OSSendMessage", {kQueue, kMessage, 2});  // other flag bits are ignored
    }
  }
  while (call(*a, "OSReceiveMessage", {kQueue, kMessage, 0})) got.push_back(be32(kMessage));
  EXPECT_EQ(got, (std::vector<u32>{1, 2, 3, 10, 11, 12, 13}));

  // A queue with no slots is full and empty at once, so without the blocking flag both directions
  // give 0.
  call(*a, "OSInitMessageQueue", {kQueue, kMessages, 0});
  EXPECT_EQ(call(*a, "OSSendMessage", {kQueue, kMessage, 0}), 0u);
  EXPECT_EQ(call(*a, "OSReceiveMessage", {kQueue, kMessage, 0}), 0u);
}

TEST_F(SyncOneThread, RendezvousWithNoRequiredCoreReturnsAtOnce) {
  std::memset(mem::host_ptr(kRendezvous), 0xEE, 16);
  call(*a, "OSInitRendezvous", {kRendezvous});
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(be32(kRendezvous + 4 * i), 0u);
  // The waiting core marks its arrival in the word at 4 times its index, so core 1 sets the word
  // at offset 4 even though the mask 0 asks for nobody.
  a->core_index = 1;
  EXPECT_EQ(call(*a, "OSWaitRendezvous", {kRendezvous, 0}), 1u);
  EXPECT_EQ(be32(kRendezvous + 4), 1u);
  // 0xFFFFFFFA ends in binary 1010, so of cores 0 to 2 it names core 1 alone, which has already
  // arrived. The higher bits must not make the call wait.
  EXPECT_EQ(call(*a, "OSWaitRendezvous", {kRendezvous, 0xFFFFFFFA}), 1u);  // only bit 1 counts
}

// Scenarios with blocking run on the cores, in a child process each.
std::string expect_trace(Trace& trace, const std::string& want) {
  const std::string got = trace.joined();
  // The empty string on a match is also what a passing scenario returns, so callers can return
  // this result unchanged.
  return got == want ? "" : fmt::format("trace '{}', expected '{}'", got, want);
}
// Reads the state under the scheduler lock, because other cores may be changing it. The answer can
// be out of date once the lock is released, so callers use it where the thread stays blocked until
// they themselves unlock, send or signal.
bool waiting(os::Thread* t) {
  os::SchedLock lock;
  return t->state == os::ThreadState::waiting;
}

TEST(Sync, MutexPassesToTheWaiterWhenTheOwnerLetsGo) {
  run_scenario([] {
    // Shared state is static because the service threads can still be running when the scenario
    // returns early with a failure.
    static Trace trace;
    static std::atomic<os::Thread*> waiter{nullptr};
    static std::atomic<int> done{0};
    hle::mutex_init(kMutex);
    // The last number is a mask of cores: 1 puts the owner on core 0, and 2 puts the waiter on
    // core 1.
    service("owner", 20, 1, [](os::Thread& t) {
      call(t.context, "OSLockMutex", {kMutex});
      call(t.context, "OSLockMutex", {kMutex});
      while (!waiter || !waiting(waiter)) test::yield_now(t);
      trace.add("unlock1");
      call(t.context, "OSUnlockMutex", {kMutex});
      // One of two locks is undone, so the waiter must still be blocked. The owner holds the mutex
      // here, which keeps the trace order fixed.
      trace.add(waiting(waiter) ? "still-held" : "handed-early");
      call(t.context, "OSUnlockMutex", {kMutex});
      ++done;
    });
    service("waiter", 20, 2, [](os::Thread& t) {
      while (call(t.context, "OSTryLockMutex", {kMutex})) call(t.context, "OSUnlockMutex", {kMutex});
      // The loop above ends only when a try fails, so the owner is known to hold the mutex before
      // this thread announces itself and blocks.
      waiter = &t;
      call(t.context, "OSLockMutex", {kMutex});
      trace.add("waiter-owns");
      call(t.context, "OSUnlockMutex", {kMutex});
      ++done;
    });
    os::start_cores();
    if (!wait_until([] { return done == 2; })) return std::string("threads did not finish");
    return expect_trace(trace, "unlock1 still-held waiter-owns");
  });
}

TEST(Sync, MutexWakesTheMostUrgentWaiterFirst) {
  run_scenario([] {
    static Trace trace;
    // Despite its name, blocked does not count waiters: the owner raises it to 1 once it holds the
    // mutex, so that no waiter can take it first.
    static std::atomic<int> blocked{0}, done{0};
    static std::atomic<os::Thread*> waiters[3];  // written on the waiters' cores, read on the owner's
    hle::mutex_init(kMutex);
    service("owner", 5, 1, [](os::Thread& t) {
      call(t.context, "OSLockMutex", {kMutex});
      ++blocked;  // let the waiters start
      while (!(waiters[0] && waiters[1] && waiters[2] && waiting(waiters[0]) && waiting(waiters[1]) &&
               waiting(waiters[2])))
        test::yield_now(t);
      call(t.context, "OSUnlockMutex", {kMutex});
    });
    // A lower number is more urgent. The threads are created as 30, 10, 20, so handing the mutex
    // over in that order would trace p30 p10 p20 and fail.
    const std::pair<const char*, s32> order[] = {{"p30", 30}, {"p10", 10}, {"p20", 20}};
    for (int i = 0; i < 3; ++i)
      service(order[i].first, order[i].second, 6, [i, name = order[i].first](os::Thread& t) {
        while (blocked == 0) test::yield_now(t);
        // The pointer is set before the lock call, so it does not prove that the thread is
        // blocked. The owner therefore checks waiting() for each of them as well.
        waiters[i] = &t;
        call(t.context, "OSLockMutex", {kMutex});
        // Added while the mutex is held, which makes the order of the trace the order of
        // ownership.
        trace.add(name);
        call(t.context, "OSUnlockMutex", {kMutex});
        ++done;
      });
    os::start_cores();
    if (!wait_until([] { return done == 3; })) return std::string("waiters did not finish");
    return expect_trace(trace, "p10 p20 p30");
  });
}

TEST(Sync, EventTimeouts) {
  run_scenario([] {
    static std::atomic<int> step{0};
    // A plain string is enough: the waiter writes it before it stores step 3, and the scenario
    // reads it after seeing that value.
    static std::string error;
    hle::event_init(kEvent, 0, 1);
    service("waiter", 20, 1, [](os::Thread& t) {
      GuestContext& c = t.context;
      const u64 start = os::host_ns();
      if (call(c, "OSWaitEventWithTimeout", {kEvent, 0, 0, 0}) != 0) error = "zero time-out on a clear event";
      // A zero time-out on a clear event reports 0, but only after a real wait, so the host clock
      // must have moved on.
      if (os::host_ns() == start) error = "zero time-out did not wait for the timer";
      const u64 t10 = ms_to_ticks(10);
      if (call(c, "OSWaitEventWithTimeout", {kEvent, 0, u32(t10 >> 32), u32(t10)}) != 0) error = "10 ms";
      if (os::host_ns() - start < 10'000'000) error = "10 ms time-out ended early";
      step = 1;
      const u64 t5s = ms_to_ticks(5000);
      if (call(c, "OSWaitEventWithTimeout", {kEvent, 0, u32(t5s >> 32), u32(t5s)}) != 1) error = "signal lost";
      step = 2;
      // Nobody waits now, so the signal stays in the event and the zero time-out finds it set,
      // giving 1 instead of 0.
      call(c, "OSSignalEvent", {kEvent});
      if (call(c, "OSWaitEventWithTimeout", {kEvent, 0, 0, 0}) != 1) error = "set event did not return at once";
      step = 3;
    });
    os::start_cores();
    if (!wait_until([] { return step == 1; })) return std::string("timed waits did not end");
    // Gives the waiter time to reach its 5 s wait. If it is late, the signal stays set and the
    // wait still gives 1, so the result does not depend on this pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    service("signaller", 20, 2, [](os::Thread&) { hle::event_signal(kEvent); });
    if (!wait_until([] { return step == 3; })) return std::string("signalled wait did not end");
    return error;
  });
}

// Time-outs so long that their end in host nanoseconds does not fit 64 bits wait for ever
// instead of wrapping round to a deadline already past.
TEST(Sync, HugeTimeoutsWaitForEver) {
  run_scenario([] {
    static std::atomic<int> woken{0};
    static std::atomic<u32> results[3];
    // 18'446'744'073 is 2^64 / 10^9 rounded down, which puts the third value close to the edge:
    // its nanoseconds still fit, and adding the present time carries them over.
    static const u64 huge[] = {~u64(0), 0x7FFFFFFFFFFFFFFF, 18'446'744'073ull * 62'156'250};
    for (int i = 0; i < 3; ++i) {
      hle::event_init(kEvent + 0x40 * i, 0, 1);
      service("waiter", 20, 7, [i](os::Thread& t) {
        const u64 ticks = huge[i];
        // The result is stored before woken is raised, so once the scenario sees 3 it can read all
        // three results.
        results[i] = call(t.context, "OSWaitEventWithTimeout", {kEvent + 0x40 * u32(i), 0, u32(ticks >> 32), u32(ticks)});
        ++woken;
      });
    }
    os::start_cores();
    // A deadline that wrapped round would lie in the past and end its wait well within this pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    if (woken != 0) return fmt::format("{} huge time-outs expired", int(woken));
    for (int i = 0; i < 3; ++i) hle::event_signal(kEvent + 0x40 * i);
    if (!wait_until([] { return woken == 3; })) return std::string("signals did not wake the waiters");
    for (int i = 0; i < 3; ++i)
      if (results[i] != 1) return fmt::format("waiter {} reports a time-out", i);
    return std::string();
  });
}

TEST(Sync, AutoResetSignalWakesOneWaiterAndStaysClear) {
  run_scenario([] {
    static Trace trace;
    static os::Thread* w[2];
    static std::atomic<int> woken{0};
    hle::event_init(kEvent, 0, 1);
    const std::pair<const char*, s32> waiters[] = {{"p30", 30}, {"p10", 10}};
    for (int i = 0; i < 2; ++i)
      w[i] = service(waiters[i].first, waiters[i].second, 7, [name = waiters[i].first](os::Thread& t) {
        call(t.context, "OSWaitEvent", {kEvent});
        trace.add(name);
        ++woken;
      });
    os::start_cores();
    // Both must be blocked before the signal, or the order of arrival rather than the priority
    // could decide who gets it.
    if (!wait_until([] { return waiting(w[0]) && waiting(w[1]); })) return std::string("waiters did not wait");
    service("signal", 40, 1, [](os::Thread& t) { call(t.context, "OSSignalEvent", {kEvent}); });
    if (!wait_until([] { return woken == 1; })) return std::string("nobody woke");
    // Leaves time for a second waiter, if one was woken by mistake, to run and be counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (woken != 1) return std::string("one signal woke two waiters");
    if (be32(kEvent + 12) != 0) return std::string("the event was left set");
    if (auto e = expect_trace(trace, "p10"); !e.empty()) return e;
    // With a waiter present, signal-all on an auto-reset event wakes it and leaves the event
    // clear. It stays set only when nobody waits.
    service("signal-all", 40, 1, [](os::Thread& t) { call(t.context, "OSSignalEventAll", {kEvent}); });
    if (!wait_until([] { return woken == 2; })) return std::string("signal-all did not wake the other");
    return std::string(be32(kEvent + 12) != 0 ? "signal-all left the auto-reset event set" : "");
  });
}

TEST(Sync, ManualResetSignalWakesEveryWaiter) {
  run_scenario([] {
    static std::atomic<int> woken{0};
    static os::Thread* w[3];
    hle::event_init(kEvent, 0, 0);
    for (auto& t : w)
      t = service("waiter", 20, 7, [](os::Thread& self) {
        call(self.context, "OSWaitEvent", {kEvent});
        ++woken;
      });
    os::start_cores();
    if (!wait_until([] { return waiting(w[0]) && waiting(w[1]) && waiting(w[2]); }))
      return std::string("waiters did not wait");
    // Comes from the scenario's own thread, without a guest context.
    hle::event_signal(kEvent);
    if (!wait_until([] { return woken == 3; })) return std::string("not every waiter woke");
    return std::string(be32(kEvent + 12) != 1 ? "manual-reset event not left set" : "");
  });
}

TEST(Sync, QueueBlocksWhileFullAndWhileEmpty) {
  run_scenario([] {
    static Trace trace;
    static std::atomic<int> done{0};
    static os::Thread* receiver;
    hle::queue_init(kQueue, kMessages, 1);
    receiver = service("receiver", 20, 2, [](os::Thread& t) {
      for (int i = 0; i < 3; ++i) {
        // The receiver has its own buffer at kMessage + 0x40, because the sender refills kMessage
        // on another core at the same time. Flag 1 makes the call block.
        call(t.context, "OSReceiveMessage", {kQueue, kMessage + 0x40, 1});
        trace.add(fmt::format("got{}", be32(kMessage + 0x40)));
      }
      ++done;
    });
    service("sender", 20, 1, [](os::Thread& t) {
      while (!waiting(receiver)) test::yield_now(t);  // it blocked on the empty queue
      for (u32 i = 1; i <= 3; ++i) {
        test::put_be32(kMessage, i);
        call(t.context, "OSSendMessage", {kQueue, kMessage, 1});
        trace.add(fmt::format("sent{}", i));
      }
      ++done;
    });
    os::start_cores();
    // The two threads add to the trace from different cores, so the exact text varies and only its
    // order relations are checked below.
    if (!wait_until([] { return done == 2; })) return std::string("queue users did not finish");
    // Capacity 1: the sender gets ahead by at most one message.
    const std::string got = trace.joined();
    if (got.find("got1") == std::string::npos || got.find("got3") == std::string::npos)
      return fmt::format("messages lost: {}", got);
    if (got.find("got1") > got.find("got2") || got.find("got2") > got.find("got3"))
      return fmt::format("messages out of order: {}", got);
    // Message 3 gets into the single slot only after message 2 was taken, and the receiver adds
    // got1 before it asks for message 2. Comparing with got2 would be wrong, as the receiver may
    // add that after the sender adds sent3.
    if (got.find("sent3") < got.find("got1")) return fmt::format("sender passed a full queue: {}", got);
    return std::string();
  });
}

TEST(Sync, RendezvousReleasesEveryoneWhenTheLastCoreArrives) {
  run_scenario([] {
    static Trace trace;
    static std::atomic<int> left{0};
    hle::rendezvous_init(kRendezvous);
    for (u32 core = 0; core < 3; ++core)
      service("arriver", 20, static_cast<u8>(1u << core), [core](os::Thread& t) {
        // The arrivals are spread: core 1 sleeps 5 ms and core 2 sleeps 10 ms, so the early cores
        // have to wait.
        const u64 delay = ms_to_ticks(5 * core);
        call(t.context, "OSSleepTicks", {u32(delay >> 32), u32(delay)});
        trace.add(fmt::format("in{}", core));
        // Mask 7 names cores 0, 1 and 2, so the call returns only after all three have arrived.
        if (call(t.context, "OSWaitRendezvous", {kRendezvous, 7}) != 1) trace.add("false");
        trace.add("out");
        ++left;
      });
    os::start_cores();
    if (!wait_until([] { return left == 3; })) return std::string("rendezvous never released");
    // Nobody leaves before the last core arrives, whichever core that is.
    const std::string got = trace.joined();
    const size_t first_out = got.find("out");
    for (const char* in : {"in0", "in1", "in2"})
      if (got.find(in) > first_out) return fmt::format("left before every core arrived: {}", got);
    return std::string(got.ends_with("out out out") ? "" : got);
  });
}
}  // namespace
