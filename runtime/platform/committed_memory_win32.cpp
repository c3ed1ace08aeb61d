/*
 * Asks the process status API for this process's counters and returns the page-file usage, or 0
 * when the call fails.
 */
#include <windows.h>
// psapi after windows.h
#include <psapi.h>

#include "platform/committed_memory.h"

namespace ks::platform {
uint64_t committed_memory_bytes() {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters))
    return 0;
  return counters.PagefileUsage;
}
}  // namespace ks::platform
