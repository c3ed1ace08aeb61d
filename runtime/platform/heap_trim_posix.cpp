#include "platform/heap_trim.h"

#include <malloc.h>

namespace ks::platform {
// glibc's trim also gives back free pages inside each arena, not only at its top.
void trim_heap() { malloc_trim(0); }
}  // namespace ks::platform
