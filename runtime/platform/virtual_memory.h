// Host address space for guest memory: reserve a large inaccessible range once, then make
// the parts the console has readable and writable. Nothing here is ever released.
#pragma once
#include "base/types.h"

namespace ks::platform {
// Reserves size bytes anywhere, without access; null when the system refuses
// (last_error() tells why).
void* reserve_address_space(u64 size);

// Makes the pages of [address, address + size) readable and writable; false on failure.
bool commit_memory(void* address, u64 size);

// The host's page size in bytes.
u64 page_size();
}  // namespace ks::platform
