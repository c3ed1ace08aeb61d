/*
 * Multiplies the sixth field of /proc/self/statm, a count of pages, by the page size, and gives 0
 * unless all six fields were read.
 */
#include "platform/committed_memory.h"

#include <unistd.h>

#include <cstdio>

namespace ks::platform {
uint64_t committed_memory_bytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long long size = 0, resident = 0, shared = 0, text = 0, lib = 0, data = 0;
  int got = std::fscanf(f, "%llu %llu %llu %llu %llu %llu", &size, &resident, &shared, &text, &lib, &data);
  std::fclose(f);
  if (got != 6) return 0;
  return uint64_t(data) * uint64_t(sysconf(_SC_PAGESIZE));
}
}  // namespace ks::platform
