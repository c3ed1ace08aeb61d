/*
 * Reserves address space and commits pages inside it, both through VirtualAlloc.
 */
#include <windows.h>

#include "platform/virtual_memory.h"

namespace ks::platform {
void* reserve_address_space(u64 size) { return VirtualAlloc(nullptr, SIZE_T(size), MEM_RESERVE, PAGE_NOACCESS); }

bool commit_memory(void* address, u64 size) {
  // Committing pages that are already committed succeeds and keeps their contents, so ranges may
  // overlap.
  return VirtualAlloc(address, SIZE_T(size), MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

u64 page_size() {
  static const u64 size = [] {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return u64(info.dwPageSize);
  }();
  return size;
}
}  // namespace ks::platform
