// Processor queries: the CPUID instruction, core counts and CPU time samples.
#pragma once
#include <array>
#include <vector>

#include "base/types.h"

namespace ks::platform {
struct CpuidResult {
  u32 eax, ebx, ecx, edx;
};
CpuidResult cpuid(u32 leaf, u32 subleaf);

// Logical processors (hardware concurrency); at least 1.
u32 hardware_thread_count();
// Distinct physical cores, or 0 when the system does not say.
u32 query_physical_cores();

// Times in units of 100 ns, as the Windows forms report them.
struct ProcessTimes {
  u64 now;  // wall clock as a file time
  u64 kernel;
  u64 user;
  bool ok;
};
ProcessTimes sample_process_times();

struct ProcessorTimes {
  u64 idle, kernel_including_idle, user;
};
// One entry per logical processor, in processor order; false when the system query fails.
bool sample_processor_times(std::vector<ProcessorTimes>& out);

// Resident set of this process in bytes, 0 when unknown.
u64 process_working_set();
// Value of the processor's time-stamp counter.
u64 read_tsc();
}  // namespace ks::platform
