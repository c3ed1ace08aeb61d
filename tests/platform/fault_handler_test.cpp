// Host faults reach the filters with the codes the tools report, on both systems; stack
// guards and watched pages, shared by both systems' handlers.
#include "platform/fault_handler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/fault_handler_shared.h"
#include "platform/virtual_memory.h"

namespace {
namespace platform = ks::platform;

// Touches protected pages on purpose and checks what the platform layer reported. Guard and step
// faults reach two filters, which leave what they saw in these atomics; first writes into watched
// pages reach a counting callback. The write-watch tests share one area for the whole process, so
// each arms the pages it uses, clears the counter afterwards and calls unwatch_all before it
// returns. Stack guards are checked apart, by racing registrations and looking up addresses at
// each region's edge.
std::atomic<u32> g_code{0};
std::atomic<u64> g_address{0};
std::atomic<bool> g_write{false};
std::atomic<int> g_steps{0};

bool record_guard(platform::Fault& f) {
  if (f.code != platform::fault_code::guard_page) return false;
  g_code = f.code;
  g_address = f.address;
  g_write = f.write;
  return true;
}

// Works in two stages: the guard fault asks for a single step through the fault record, then the
// instruction runs again and the trap after it comes back here as a second fault, which is
// counted.
bool record_step(platform::Fault& f) {
  if (f.code == platform::fault_code::guard_page) {
    platform::set_single_step(f);
    return true;
  }
  if (f.code == platform::fault_code::single_step) {
    ++g_steps;
    return true;
  }
  return false;
}

TEST(PlatformFaults, AGuardedPageFaultsOnceWithItsAddressThenIsOpen) {
  platform::add_fault_filter(record_guard, true);
  const u64 page = platform::page_size();
  auto* base = static_cast<u8*>(platform::reserve_address_space(4 * page));
  ASSERT_NE(base, nullptr);
  ASSERT_TRUE(platform::commit_memory(base, 4 * page));
  // Twelve bytes into the second page, so the address check tells the exact byte from the page's
  // start. The volatile type keeps each access below a real one.
  volatile u8* target = base + page + 12;
  ASSERT_TRUE(platform::guard_page(const_cast<u8*>(target)));
  *target = 7;  // faults once, then the write runs
  EXPECT_EQ(g_code.load(), platform::fault_code::guard_page);
  EXPECT_EQ(g_address.load(), reinterpret_cast<u64>(target));
  EXPECT_TRUE(g_write.load());
  EXPECT_EQ(*target, 7);
  g_code = 0;
  *target = 8;  // open again: no fault
  EXPECT_EQ(g_code.load(), 0u);
}

TEST(PlatformFaults, ASingleStepFollowsTheFaultingInstruction) {
  platform::add_fault_filter(record_step, true);
  const u64 page = platform::page_size();
  auto* base = static_cast<u8*>(platform::reserve_address_space(page));
  ASSERT_TRUE(platform::commit_memory(base, page));
  volatile u8* target = base + 3;
  ASSERT_TRUE(platform::guard_page(const_cast<u8*>(target)));
  g_steps = 0;
  const u8 read = *target;
  EXPECT_EQ(read, 0);
  EXPECT_EQ(g_steps.load(), 1);
}

TEST(PlatformFaults, StacksBaseAndAnotherThreadsInstruction) {
  void* frames[16];
  EXPECT_GT(platform::capture_stack(frames, 16), 0);
  EXPECT_NE(platform::executable_base(), 0u);
  std::atomic<bool> stop{false};
  std::atomic<std::thread::native_handle_type> handle{};
  std::thread spinner([&] {
    handle = platform::current_thread_handle();
    while (!stop.load(std::memory_order_relaxed)) {
    }
  });
  while (!handle.load()) std::this_thread::yield();
  u64 ip = 0;
  bool sampled = false;
  // A bounded query may miss on a loaded machine; one of many answers.
  for (int i = 0; i < 100 && !sampled; ++i) sampled = platform::sample_thread(handle.load(), ip);
  // Set only after sampling, so the handle names a running thread throughout; join would wait
  // forever without it.
  stop = true;
  spinner.join();
  EXPECT_TRUE(sampled);
  EXPECT_NE(ip, 0u);
}
}  // namespace

// Watched pages: the first write into each tells the watcher once, then lands.
namespace {
// The tests divide the area: pages 0 and 1, page 2, pages 3 to 6, and page 7. Only the unwatching
// test arms all eight.
constexpr int kWatchPages = 8;
std::atomic<int> g_watch_calls{0};
std::atomic<uintptr_t> g_watch_last{0};
// Receives the start of the page, not the written address: a write at base + page + 7 is stored as
// base + page. It touches nothing but atomics, as several threads may fault together.
void count_write(void* page) {
  g_watch_calls.fetch_add(1, std::memory_order_relaxed);
  g_watch_last.store(reinterpret_cast<uintptr_t>(page), std::memory_order_relaxed);
}

// Built on the first call and kept, since watch_writes refuses a second area. If a step fails, the
// null result is kept too, and the tests that use the area stop at their first assertion.
u8* watch_area() {
  static u8* base = [] {
    const u64 page = platform::page_size();
    auto* b = static_cast<u8*>(platform::reserve_address_space(kWatchPages * page));
    if (b && platform::commit_memory(b, kWatchPages * page) &&
        platform::watch_writes(b, kWatchPages * page, count_write))
      return b;
    return static_cast<u8*>(nullptr);
  }();
  return base;
}
}  // namespace

TEST(PlatformWriteWatch, TheFirstWriteIntoAPageTellsTheWatcherOnceAndLands) {
  u8* base = watch_area();
  ASSERT_NE(base, nullptr);
  const u64 page = platform::page_size();
  EXPECT_FALSE(platform::watch_writes(base + page, page, count_write)) << "a second area";
  ASSERT_TRUE(platform::protect_watched(base, 2 * page));
  g_watch_calls = 0;
  volatile u8* first = base + 100;
  volatile u8* second = base + page + 7;
  EXPECT_EQ(*first, 0) << "reads do not fault";
  EXPECT_EQ(g_watch_calls.load(), 0);
  *first = 5;
  EXPECT_EQ(g_watch_calls.load(), 1);
  EXPECT_EQ(g_watch_last.load(), reinterpret_cast<uintptr_t>(base));
  *first = 6;
  EXPECT_EQ(*first, 6);
  EXPECT_EQ(g_watch_calls.load(), 1);
  *second = 9;
  EXPECT_EQ(*second, 9);
  EXPECT_EQ(g_watch_calls.load(), 2);
  EXPECT_EQ(g_watch_last.load(), reinterpret_cast<uintptr_t>(base + page));
  platform::unwatch_all();
}

TEST(PlatformWriteWatch, ManyThreadsWritingOnePageTellTheWatcherOnce) {
  u8* base = watch_area();
  ASSERT_NE(base, nullptr);
  const u64 page = platform::page_size();
  for (int round = 0; round < 50; ++round) {
    ASSERT_TRUE(platform::protect_watched(base + 2 * page, page));
    g_watch_calls = 0;
    // Holds the writers until all six have started, so that their first stores meet on a page that
    // is still read-only.
    std::atomic<int> ready{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < 6; ++t)
      writers.emplace_back([&, t] {
        ready.fetch_add(1);
        while (ready.load() < 6) {
        }
        // Slots lie 64 bytes apart, the last at byte 320, so the six share one page without
        // overlapping. Round 3, thread 4 writes 34, a value no other round or thread writes, so a
        // lost store shows.
        reinterpret_cast<volatile u32*>(base + 2 * page)[t * 16] = u32(round * 10 + t);
      });
    for (auto& w : writers) w.join();
    EXPECT_EQ(g_watch_calls.load(), 1) << "round " << round;
    for (int t = 0; t < 6; ++t) EXPECT_EQ(reinterpret_cast<u32*>(base + 2 * page)[t * 16], u32(round * 10 + t));
  }
  platform::unwatch_all();
}

// A system call cannot be caught on a read-only page, so its caller opens the range first.
TEST(PlatformWriteWatch, OpeningARangeLetsASystemCallWriteIntoIt) {
  u8* base = watch_area();
  ASSERT_NE(base, nullptr);
  const u64 page = platform::page_size();
  std::vector<u8> bytes(3 * page);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = u8(i * 7 + 1);
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::rewind(f);
  ASSERT_TRUE(platform::protect_watched(base + 3 * page, 4 * page));
  g_watch_calls = 0;
  // From ten bytes into page 3, three pages' length ends ten bytes into page 6, so the partly
  // covered pages at both ends must open too. The open itself tells the watcher, once a page.
  platform::open_watched(base + 3 * page + 10, 3 * page);  // touches four pages
  EXPECT_EQ(g_watch_calls.load(), 4);
  // Unbuffered, so the system reads straight into the pages.
  std::setvbuf(f, nullptr, _IONBF, 0);
  EXPECT_EQ(std::fread(base + 3 * page + 10, 1, bytes.size(), f), bytes.size());
  EXPECT_EQ(std::memcmp(base + 3 * page + 10, bytes.data(), bytes.size()), 0);
  EXPECT_EQ(g_watch_calls.load(), 4);
  std::fclose(f);
  platform::unwatch_all();
}

TEST(PlatformWriteWatch, AGuardedWatchedPageStaysWatchedAfterItsGuardFault) {
  u8* base = watch_area();
  ASSERT_NE(base, nullptr);
  platform::add_fault_filter(record_guard, true);
  const u64 page = platform::page_size();
  u8* p = base + 7 * page;
  ASSERT_TRUE(platform::protect_watched(p, page));
  // The guard goes on top of the write protection. Its fault must put back read-only access rather
  // than open the page, or the write below would go untold.
  ASSERT_TRUE(platform::guard_page(p));
  g_code = 0;
  g_watch_calls = 0;
  EXPECT_EQ(*reinterpret_cast<volatile u8*>(p + 1), 0);  // the guard fault, a read
  EXPECT_EQ(g_code.load(), platform::fault_code::guard_page);
  EXPECT_EQ(g_watch_calls.load(), 0);
  *reinterpret_cast<volatile u8*>(p + 1) = 3;
  EXPECT_EQ(g_watch_calls.load(), 1);
  EXPECT_EQ(p[1], 3);
  platform::unwatch_all();
}

TEST(PlatformWriteWatch, UnwatchingOpensEveryPageWithoutTellingTheWatcher) {
  u8* base = watch_area();
  ASSERT_NE(base, nullptr);
  const u64 page = platform::page_size();
  ASSERT_TRUE(platform::protect_watched(base, kWatchPages * page));
  g_watch_calls = 0;
  platform::unwatch_all();
  for (int i = 0; i < kWatchPages; ++i) reinterpret_cast<volatile u8*>(base + i * page)[5] = u8(i);
  EXPECT_EQ(g_watch_calls.load(), 0);
}

// Registrations that race for the same free slots keep each region's own size.
TEST(PlatformStackGuards, ConcurrentRegistrationsKeepTheirOwnSizes) {
  constexpr int kThreads = 8, kPerThread = 64;
  static char regions[kThreads * kPerThread][64];
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        ready.fetch_add(1);
        while (ready.load() < kThreads) {
        }
        for (int i = 0; i < kPerThread; ++i) platform::register_stack_guard(regions[t * kPerThread + i], 1 + t);
      });
    for (auto& th : threads) th.join();
    int wrong = 0;
    for (int t = 0; t < kThreads; ++t)
      for (int i = 0; i < kPerThread; ++i) {
        const auto b = reinterpret_cast<uintptr_t>(regions[t * kPerThread + i]);
        // Thread t registered 1 + t bytes, so offset t is the last inside and t + 1 the first
        // outside: for t = 3 the size is 4, offset 3 hits and 4 misses. A size taken from another
        // thread fails one of the two.
        if (!platform::detail::in_stack_guard(b + t) || platform::detail::in_stack_guard(b + t + 1)) ++wrong;
      }
    EXPECT_EQ(wrong, 0) << "round " << round;
    for (auto& r : regions) platform::unregister_stack_guard(r);
    EXPECT_FALSE(platform::detail::in_stack_guard(reinterpret_cast<uintptr_t>(regions[0])));
  }
}
