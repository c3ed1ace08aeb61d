/*
 * Builds the first guest thread's record, stack and argument list in guest memory, then creates
 * and resumes it under the scheduler lock.
 */
#include "core/main_thread.h"

#include <algorithm>
#include <cstring>

#include "core/guest_memory.h"
#include "core/os/scheduler.h"
#include "core/os/thread.h"

namespace ks {
void start_main_thread(const MainThreadParams& params) {
  const u32 stack_size = std::max<u32>(params.main_stack_size, 65536);
  const u32 record = mem::sys_alloc(os::kGuestThreadSize, 8);
  const u32 stack = mem::sys_alloc(stack_size, 16);
  const u32 program = mem::sys_alloc(10, 4);
  const u32 argv = mem::sys_alloc(8, 4);
  // Ten bytes: nine characters and the terminating zero.
  std::memcpy(mem::host_ptr(program), "ostra.rpx", 10);
  mem::store_be<u32>(mem::host_ptr(argv), program);
  // A null entry ends argv after its one argument.
  mem::store_be<u32>(mem::host_ptr(argv + 4), 0);

  os::SchedLock lock;
  // The stack is passed by its upper end.
  os::Thread* t = os::create_guest_thread(record, params.entry_point, 1, argv, stack + stack_size,
                                          stack_size, 16, 2);
  t->name = "Main thread";
  t->resume();
}
}  // namespace ks
