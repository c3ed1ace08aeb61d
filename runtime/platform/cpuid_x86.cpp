/*
 * Wraps the compiler's CPUID and time-stamp intrinsics, so callers need no x86 headers.
 */
#include <cpuid.h>
#include <x86intrin.h>

#include "platform/cpu_info.h"

namespace ks::platform {
CpuidResult cpuid(u32 leaf, u32 subleaf) {
  CpuidResult r{};
  __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
  return r;
}

u64 read_tsc() { return __rdtsc(); }
}  // namespace ks::platform
