// The game's first guest thread, "Main thread", created at start-up once guest memory, the
// game module and the imports are ready; it first runs when the cores start.
#pragma once
#include "base/types.h"

namespace ks {
// From the game module's game information.
struct MainThreadParams {
  u32 entry_point;
  u32 main_stack_size;  // raised to 65536 when smaller
};

// Takes the scheduler lock itself; the caller must not hold it.
void start_main_thread(const MainThreadParams& params);
}  // namespace ks
