// Guest threads for the coreinit tests: idle thread records that own objects nobody
// contends, host functions placed in the code table as "guest code", and the checks a
// scenario returns as its error text.
#pragma once
#include <fmt/format.h>

#include "core/code_table.h"
#include "core/dispatch.h"
#include "core/guest_memory.h"
#include "core/os/guest_time.h"
#include "core/os/scheduler.h"
#include "core/os/thread.h"

namespace ks::test {
// A thread record with a console record and a stack that is never scheduled.
inline os::Thread* idle_thread(s32 priority = 64) {
  const u32 stack = mem::sys_alloc(0x1000, 16);
  const u32 record = mem::sys_alloc(os::kGuestThreadSize, 8);
  os::SchedLock lock;
  return os::new_thread(record, priority, 1, stack + 0x1000, 0x1000);
}

// The next free word of the code region runs f.
inline u32 guest_function(Hook f) {
  static u32 next = dispatch::kCodeBase + 0x100;
  const u32 address = next;
  next += 4;
  dispatch::set_code_entry(address, f);
  return address;
}

inline u64 ms_to_ticks(u64 ms) { return os::ns_to_ticks(ms * 1'000'000); }
}  // namespace ks::test

#define CHECK_OR_RETURN(cond)                                                   \
  do {                                                                          \
    if (!(cond)) return fmt::format("{}:{}: {} is false", __FILE__, __LINE__, #cond); \
  } while (0)
#define CHECK_EQ_OR_RETURN(got, want)                                                              \
  do {                                                                                             \
    auto g_ = (got);                                                                               \
    auto w_ = (want);                                                                              \
    if (g_ != w_) return fmt::format("{}:{}: {} is {}, expected {}", __FILE__, __LINE__, #got, g_, w_); \
  } while (0)
