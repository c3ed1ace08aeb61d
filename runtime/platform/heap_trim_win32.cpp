#include "platform/heap_trim.h"

#include <malloc.h>

namespace ks::platform {
void trim_heap() { _heapmin(); }
}  // namespace ks::platform
