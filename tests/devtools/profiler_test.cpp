/*
 * Checks the profiler from address lookup to finished report. An index built from a small made-up
 * function table maps host and guest addresses to guest functions, and the stack walk uses it to
 * name callers. Counters gathers samples and turns them into text, which the report tests compare.
 * The last test samples a real running thread, so it accepts some misses.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/guest_memory.h"
#include "core/os/thread.h"
#include "devtools/profiler.h"
#include "platform/fault_handler.h"

namespace {
using namespace ks::profiler;
namespace mem = ks::mem;

// Host "functions" at fixed addresses: only their values matter to the index.
FunctionEntry entry(u64 host, u32 guest) {
  // The address is a plain number cast to a function pointer, so it may be compared but must never
  // be called.
  FunctionEntry e{};
  e.guest_address = guest;
  e.function = reinterpret_cast<Hook>(host);
  return e;
}

class ProfilerIndex : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The entries are out of address order on purpose, since lookups must work whatever order the
    // table has. The last one is empty. Being static, the table outlives this set-up.
    static FunctionEntry list[] = {entry(0x700000, 0x02000300), entry(0x500000, 0x02000100),
                                   entry(0x600000, 0x02000200), FunctionEntry{}};
    build_function_index_from(list);
  }
};

// A function reaches up to the start of the next one. The last has no successor, so it is limited
// to 0x100000 bytes past its start, that offset included.
TEST_F(ProfilerIndex, HostLookupWindow) {
  struct Case {
    u64 host;
    u32 guest;
  } cases[] = {
      {0x500000, 0x02000100},          {0x4FFFFF, 0},
      {0x5FFFFF, 0x02000100},          {0x600000, 0x02000200},
      {0x700000 + 0x100000, 0x02000300}, {0x700000 + 0x100001, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(guest_function_of(c.host), c.guest) << std::hex << c.host;
}

// Guest lookup takes the nearest start at or below the address. It has no upper limit, unlike the
// host lookup, so 7FFFFFFF still belongs to the last function.
TEST_F(ProfilerIndex, EnclosingGuestFunction) {
  EXPECT_EQ(enclosing_guest_function(0x02000100), 0x02000100u);
  EXPECT_EQ(enclosing_guest_function(0x020001FC), 0x02000100u);
  EXPECT_EQ(enclosing_guest_function(0x020000FF), 0u);
  EXPECT_EQ(enclosing_guest_function(0x7FFFFFFF), 0x02000300u);
}

TEST_F(ProfilerIndex, StackWalkFollowsRisingFramesInMem2) {
  mem::reserve_guest_memory();
  ks::os::Thread t{};
  // 50 rising frames whose saved lr points into 02000204: the walk takes 48.
  u32 sp = 0x10100000;
  // Register 1 is the guest stack pointer, where the walk begins.
  t.context.gpr[1] = sp;
  for (int i = 0; i < 50; ++i) {
    // The first word of a frame points to the caller's frame, 0x20 higher here, and the return
    // address is saved 4 bytes into that caller's frame. 02000208 is a return address, so the call
    // sits just before it.
    mem::store_be<u32>(mem::host_ptr(sp), sp + 0x20);
    mem::store_be<u32>(mem::host_ptr(sp + 0x20 + 4), 0x02000208);
    sp += 0x20;
  }
  mem::store_be<u32>(mem::host_ptr(sp), 0);
  std::vector<u32> out;
  walk_guest_stack(t, out);
  EXPECT_EQ(out.size(), 48u);
  EXPECT_EQ(out.front(), 0x02000200u);
  // A chain that points down ends the walk; a stack outside MEM2 gives nothing.
  mem::store_be<u32>(mem::host_ptr(0x10100000), 0x100FFF00);
  // The same vector is passed again, so the walk must also discard the 48 entries left from
  // before.
  walk_guest_stack(t, out);
  EXPECT_TRUE(out.empty());
  t.context.gpr[1] = 0x02000000;
  walk_guest_stack(t, out);
  EXPECT_TRUE(out.empty());
}

// The file part is what follows the last '/' or '\', whichever comes later, and the symbol is cut
// to 60 characters.
TEST(ProfilerLabels, Cuts) {
  const std::string long_name(70, 'n');
  struct Case {
    std::string symbol, file;
    std::string want;
  } cases[] = {
      {"f", "/src/a/b.cpp", "f (b.cpp:12)"},
      {"f", "C:\\src/x\\y.cpp", "f (y.cpp:12)"},
      {"f", "plain.cpp", "f (plain.cpp:12)"},
      {long_name, "a.cpp", std::string(60, 'n') + " (a.cpp:12)"},
  };
  for (const auto& c : cases) EXPECT_EQ(line_label(c.symbol, c.file, 12), c.want);
  Counters k;
  const std::string label(100, 'r');
  // Guest address 0 on a busy core means runtime code, which is counted under its label. As the
  // single sample it makes up 100%.
  k.add_core_sample(1, true, 0, label);
  const std::string report = k.take_report();
  EXPECT_NE(report.find("\n    100.0% " + label + "\n"), std::string::npos) << "whole in the runtime list";
  // The core section comes last and holds the label cut to 90.
  EXPECT_TRUE(report.ends_with("runtime 100%)\n    100.0% " + std::string(90, 'r'))) << report;
}

TEST(ProfilerReport, SectionsAndShares) {
  Counters k;
  // Ten samples: 6 guest, 2 runtime and 2 idle give 60, 20 and 20%. Core shares use that core's
  // own samples instead, so core 0 has 6 of 8, or 75%, guest. Core 1 has none and gets no line.
  for (int i = 0; i < 6; ++i) k.add_core_sample(0, true, 0x02000100, "");
  for (int i = 0; i < 2; ++i) k.add_core_sample(0, true, 0, "runtime_fn");
  for (int i = 0; i < 2; ++i) k.add_core_sample(2, false, 0, "");
  k.main_samples = 4;
  k.main_inclusive[0x02000100] = 4;
  k.registered_samples["GPU"] = 2;
  k.registered_labels["GPU"]["draw"] = 1;
  k.registered_labels["GPU"]["wait"] = 1;
  const std::string r = k.take_report();
  EXPECT_EQ(r.substr(0, r.find('\n')),
            "CPU samples 10 (3 cores): idle 20%, runtime/HLE 20%, guest 60%. Top guest functions:");
  EXPECT_NE(r.find("\n    02000100  60.0%\n  Top runtime functions (on the cores):\n     20.0% runtime_fn"), std::string::npos) << r;
  EXPECT_NE(r.find("\n  Main thread, inclusive (4 samples):\n    100.0% 02000100"), std::string::npos) << r;
  EXPECT_NE(r.find("\n  core 0: busy 100% (guest 75%, runtime 25%)"), std::string::npos) << r;
  EXPECT_NE(r.find("\n  core 2: busy 0% (guest 0%, runtime 0%)"), std::string::npos) << r;
  EXPECT_EQ(r.find("core 1:"), std::string::npos);
  // Both labels have one of the two samples. The check leaves out the name, as either may come
  // first in a tie.
  EXPECT_NE(r.find("\n  GPU thread (2 samples):\n     50.0% "), std::string::npos) << r;
  // Taking a report also clears the counters, so the next one covers new samples alone.
  EXPECT_EQ(k.total, 0u);
  EXPECT_EQ(k.take_report().find("Main thread"), std::string::npos);
}

// Must stay a function of its own: if it were inlined, the sampled address would not fall in the
// range tested below. The atomic load makes the loop notice stop.
[[gnu::noinline]] void spin(std::atomic<bool>& stop) {
  while (!stop.load(std::memory_order_relaxed)) {
  }
}

TEST(ProfilerSample, ReadsTheInstructionPointerOfARunningThread) {
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
  // ThreadSanitizer runs a signal's handler inside its own atomic load, so every sample lands
  // in the sanitizer's code rather than in spin().
  GTEST_SKIP() << "under ThreadSanitizer the sampled thread is always inside the sanitizer";
#endif
#endif
  std::atomic<bool> stop{false};
  std::atomic<std::thread::native_handle_type> handle{};
  std::thread t([&] {
    // Published before spinning starts; the main thread yields until it is non-zero, so it never
    // samples an empty handle.
    handle = ks::platform::current_thread_handle();
    spin(stop);
  });
  while (!handle.load()) std::this_thread::yield();
  u64 ip = 0;
  int inside = 0;
  // A sample may come before the thread enters spin(), so one hit in 20 is enough. The code is
  // taken to fit in 256 bytes from its start.
  for (int i = 0; i < 20; ++i)
    if (ks::platform::sample_thread(handle.load(), ip) && ip >= reinterpret_cast<u64>(&spin) &&
        ip < reinterpret_cast<u64>(&spin) + 256)
      ++inside;
  // The thread spins until this is set, so it must come before join() or the test would hang.
  stop = true;
  t.join();
  EXPECT_GT(inside, 0);
  EXPECT_NE(symbolize(reinterpret_cast<u64>(&spin) + 4).find("spin"), std::string::npos)
      << symbolize(reinterpret_cast<u64>(&spin) + 4);
}
}  // namespace
