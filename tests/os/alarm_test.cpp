#include "os/alarm.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "core/scheduler_harness.h"
#include "guest_threads.h"
#include "hle_call.h"
#include "os/sync.h"

namespace {
using namespace ks;
using test::be32;
using test::call;
using test::guest_function;
using test::ms_to_ticks;
using test::run_scenario;
using test::service;
using test::Trace;
using test::wait_until;

constexpr u32 kAlarms = 0x20000000;  // 0x100 apart
constexpr u32 kGate = 0x20010000;
u32 alarm(u32 n) { return kAlarms + 0x100 * n; }

// Every callback records alarm, context argument, the +84 word and the user data.
Trace g_trace;
std::atomic<int> g_calls{0};
std::atomic<u32> g_context{0}, g_context_word{0}, g_user_data{0};
std::atomic<u64> g_fire_ns[64];

void record(GuestContext* c, u8*) {
  const u32 a = c->gpr[3];
  g_context = c->gpr[4];
  g_context_word = be32(a + 84);
  const u32 r3 = c->gpr[3];
  g_user_data = call(*c, "OSGetAlarmUserData", {a});
  c->gpr[3] = r3;
  // Callbacks run one at a time on the alarm thread; the count goes up last, so a test
  // that sees it also sees the trace and the fire time.
  const int n = g_calls.load();
  if (n < 64) g_fire_ns[n] = os::host_ns();
  g_trace.add(fmt::format("a{}", (a - kAlarms) / 0x100));
  g_calls.store(n + 1);
}
// Runs after every callback the alarm thread took before it: callbacks run in turn.
std::atomic<int> g_markers{0};
void marker(GuestContext*, u8*) { ++g_markers; }
// Holds the alarm thread until the gate event is signalled.
void blocker(GuestContext* c, u8*) {
  g_trace.add("blocker");
  hle::event_wait(c, kGate, 0);
}

void set_alarm(GuestContext& c, u32 a, u64 delay_ticks, u32 callback) {
  call(c, "OSSetAlarm", {a, 0, u32(delay_ticks >> 32), u32(delay_ticks), callback});
}

// Boots the alarm thread and the cores, then runs body on a guest thread of its own.
std::string with_alarms(const std::function<std::string(GuestContext&)>& body) {
  static std::function<std::string(GuestContext&)> run;
  static std::string result;
  static std::atomic<int> done{0};
  run = body;
  hle::start_alarm_thread();
  service("test", 40, 1, [](os::Thread& t) {
    result = run(t.context);
    done = 1;
  });
  os::start_cores();
  if (!wait_until([] { return done == 1; })) return "the scenario did not finish";
  return result;
}

TEST(Alarms, OneShotFiresOnceWithItsContext) {
  run_scenario([] {
    return with_alarms([](GuestContext& c) -> std::string {
      const u32 cb = guest_function(&record);
      std::memset(mem::host_ptr(alarm(0)), 0xEE, 88);
      call(c, "OSCreateAlarm", {alarm(0)});
      CHECK_EQ_OR_RETURN(std::memcmp(mem::host_ptr(alarm(0)), "aLrM", 4), 0);
      CHECK_EQ_OR_RETURN(be32(alarm(0) + 84), 0u);
      call(c, "OSSetAlarmUserData", {alarm(0), 0xCAFE});
      CHECK_EQ_OR_RETURN(be32(alarm(0) + 56), 0xCAFEu);
      const u64 start = os::host_ns();
      set_alarm(c, alarm(0), ms_to_ticks(3), cb);
      CHECK_EQ_OR_RETURN(c.gpr[3], 1u);
      CHECK_EQ_OR_RETURN(be32(alarm(0) + 12), cb);
      CHECK_OR_RETURN(wait_until([] { return g_calls == 1; }));
      CHECK_OR_RETURN(g_fire_ns[0] - start >= 3'000'000);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      CHECK_EQ_OR_RETURN(g_calls.load(), 1);
      CHECK_OR_RETURN(g_context != 0);
      CHECK_EQ_OR_RETURN(g_context_word.load(), g_context.load());
      CHECK_EQ_OR_RETURN(g_user_data.load(), 0xCAFEu);
      CHECK_EQ_OR_RETURN(call(c, "OSCancelAlarm", {alarm(0)}), 0u);  // it fired
      return "";
    });
  });
}

TEST(Alarms, FireInTheOrderOfTheirDelays) {
  run_scenario([] {
    return with_alarms([](GuestContext& c) -> std::string {
      const u32 cb = guest_function(&record);
      // Deadlines fixed in advance, so a pause of this thread between the sets cannot
      // reorder them; set latest first. The period is never reached.
      call(c, "OSGetTime");
      const u64 base = ((u64(c.gpr[3]) << 32) | c.gpr[4]) + ms_to_ticks(50);
      const u64 period = ms_to_ticks(3'600'000);
      for (u32 n : {3u, 2u, 1u}) {
        call(c, "OSCreateAlarm", {alarm(n)});
        const u64 start = base + ms_to_ticks(10 * n);
        call(c, "OSSetPeriodicAlarm",
             {alarm(n), 0, u32(start >> 32), u32(start), u32(period >> 32), u32(period), cb});
      }
      call(c, "OSCreateAlarm", {alarm(0)});
      set_alarm(c, alarm(0), 0, cb);  // delay 0: the next timer tick
      CHECK_OR_RETURN(wait_until([] { return g_calls == 4; }));
      CHECK_EQ_OR_RETURN(g_trace.joined(), "a0 a1 a2 a3");
      return "";
    });
  });
}

TEST(Alarms, PeriodicAlarmRepeatsUntilCancelled) {
  run_scenario([] {
    return with_alarms([](GuestContext& c) -> std::string {
      const u32 cb = guest_function(&record);
      call(c, "OSCreateAlarm", {alarm(1)});
      const u64 set_ns = os::host_ns();
      call(c, "OSGetTime");
      const u64 now = (u64(c.gpr[3]) << 32) | c.gpr[4];
      const u64 start = now - ms_to_ticks(1000), period = ms_to_ticks(4);  // start in the past
      call(c, "OSSetPeriodicAlarm",
           {alarm(1), 0, u32(start >> 32), u32(start), u32(period >> 32), u32(period), cb});
      CHECK_EQ_OR_RETURN(c.gpr[3], 1u);
      CHECK_OR_RETURN(wait_until([] { return g_calls >= 5; }));
      CHECK_EQ_OR_RETURN(call(c, "OSCancelAlarm", {alarm(1)}), 1u);
      // A callback the alarm thread took before the cancel may still be running.
      call(c, "OSCreateAlarm", {alarm(5)});
      set_alarm(c, alarm(5), 0, guest_function(&marker));
      CHECK_OR_RETURN(wait_until([] { return g_markers == 1; }));
      const int calls = g_calls;
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
      CHECK_EQ_OR_RETURN(g_calls.load(), calls);
      // Due at the first tick, then every 4 ms from there: the fifth call is 16 ms on.
      CHECK_OR_RETURN(g_fire_ns[4] - set_ns >= 16'000'000);
      CHECK_EQ_OR_RETURN(call(c, "OSCancelAlarm", {alarm(1)}), 0u);
      CHECK_EQ_OR_RETURN(call(c, "OSCancelAlarm", {alarm(40)}), 0u);  // never set
      return "";
    });
  });
}

// The alarm thread is held by a blocking callback while other alarms fall due.
TEST(Alarms, CancelOrCreateAgainDropsAQueuedCallback) {
  run_scenario([] {
    return with_alarms([](GuestContext& c) -> std::string {
      const u32 cb = guest_function(&record), hold = guest_function(&blocker);
      hle::event_init(kGate, 0, 0);
      call(c, "OSCreateAlarm", {alarm(0)});
      set_alarm(c, alarm(0), 0, hold);
      CHECK_OR_RETURN(wait_until([] { return g_trace.joined() == "blocker"; }));
      call(c, "OSCreateAlarm", {alarm(1)});
      const u64 period = ms_to_ticks(1);
      call(c, "OSSetPeriodicAlarm", {alarm(1), 0, 0, 0, u32(period >> 32), u32(period), cb});
      call(c, "OSCreateAlarm", {alarm(2)});
      set_alarm(c, alarm(2), 0, cb);
      // Never created: the shadow is made by the set.
      set_alarm(c, alarm(3), 0, cb);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));  // all three are queued now
      CHECK_EQ_OR_RETURN(call(c, "OSCancelAlarm", {alarm(1)}), 1u);
      call(c, "OSCreateAlarm", {alarm(2)});  // a queued entry would call guest address 0
      hle::event_signal(kGate);
      CHECK_OR_RETURN(wait_until([] { return g_calls == 1; }));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      CHECK_EQ_OR_RETURN(g_trace.joined(), "blocker a3");
      CHECK_EQ_OR_RETURN(call(c, "OSCancelAlarm", {alarm(2)}), 0u);
      return "";
    });
  });
}

TEST(Alarms, AlarmThreadIsAServiceThread) {
  run_scenario([] {
    return with_alarms([](GuestContext& c) -> std::string {
      for (os::Thread* t : os::all_threads()) {
        if (t->name != "Alarm Thread") continue;
        CHECK_EQ_OR_RETURN(static_cast<s32>(call(c, "OSGetThreadPriority", {t->guest_thread})), -32);
        CHECK_EQ_OR_RETURN(u32(t->affinity), 7u);
        CHECK_EQ_OR_RETURN(t->stack_top - t->stack_end, 0x20000u);
        return "";
      }
      return "no Alarm Thread";
    });
  });
}
}  // namespace
