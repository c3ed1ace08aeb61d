// Fibers: host execution contexts with their own stacks, switched in user space. Guest
// threads run on them. A switch saves the callee-saved registers and the floating-point
// control state (MXCSR, x87 control word), so rounding modes travel with the fiber; a fiber
// may be resumed on another host thread than the one it left.
#pragma once
#include "base/types.h"

namespace ks::platform {
struct Fiber;
using FiberStart = void (*)(void* param);

// The calling host thread's own context, so it can switch to other fibers.
Fiber* convert_thread_to_fiber();

// A fiber that runs start(param) on its first switch. Its stack reserves reserve_size bytes
// with an inaccessible guard page below; commit_size is what the system commits at once
// where it distinguishes the two. start must never return: a fiber ends by switching away
// for good. Null on failure (last_error() tells why).
Fiber* create_fiber(u64 commit_size, u64 reserve_size, FiberStart start, void* param);

// Frees a fiber that is not running and never will again, or the record of a thread made a
// fiber (the thread goes on as it is).
void delete_fiber(Fiber* fiber);

// Saves the running context (which must be `from`) and continues `to`. Returns when some
// host thread switches back to `from`. A `from` that finished never runs again and may be
// deleted as soon as the switch is complete.
void switch_fiber(Fiber* from, Fiber* to, bool from_finished = false);
}  // namespace ks::platform
