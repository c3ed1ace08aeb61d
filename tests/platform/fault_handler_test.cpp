// Host faults reach the filters with the codes the tools report, on both systems.
#include "platform/fault_handler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/virtual_memory.h"

namespace {
namespace platform = ks::platform;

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
  stop = true;
  spinner.join();
  EXPECT_TRUE(sampled);
  EXPECT_NE(ip, 0u);
}
}  // namespace
