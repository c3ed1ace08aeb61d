#include "platform/virtual_memory.h"

#include <sys/mman.h>
#include <unistd.h>

namespace ks::platform {
void* reserve_address_space(u64 size) {
  // MAP_NORESERVE: committing a region later must not charge swap for the whole 1 GiB of
  // MEM2 that the game touches only in part.
  void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

bool commit_memory(void* address, u64 size) {
  return mprotect(address, size, PROT_READ | PROT_WRITE) == 0;
}

u64 page_size() {
  static const u64 size = static_cast<u64>(sysconf(_SC_PAGESIZE));
  return size;
}
}  // namespace ks::platform
