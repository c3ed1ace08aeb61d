// What the fault handlers of both systems share: the filters, the stack-guard registry and
// the pages of write_watch, all read inside a fault. Internal to the platform layer.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/fault_handler.h"

namespace ks::platform::detail {
// True when address lies in a registered stack guard region.
bool in_stack_guard(uintptr_t address);

// A write fault at address: when it lies on a watched page not yet written, the watcher is
// told, the page is open again and true comes back, so the write can run once more.
bool take_write_fault(uintptr_t address);

// True when address lies on a watched page that was not written since it was protected.
bool page_is_watched(uintptr_t address);

// Runs the filters in their order; true when one took the fault.
bool run_filters(Fault& fault);

// Takes over the fault signals or exceptions, once.
void install_fault_handler();
// The system's half of that, called under the filters' lock.
void install_handler_locked();
// The system's half: makes [begin, begin + size) read-only, or readable and writable again.
bool set_pages_read_only(void* begin, size_t size, bool read_only);
}  // namespace ks::platform::detail
