#include <windows.h>

#include "platform/event.h"

namespace ks::platform {
// An Event is the kernel event's handle itself.
Event* create_auto_reset_event() { return reinterpret_cast<Event*>(CreateEventW(nullptr, FALSE, FALSE, nullptr)); }

void signal_event(Event* e) { SetEvent(reinterpret_cast<HANDLE>(e)); }

bool wait_event(Event* e, u32 timeout_ms) {
  return WaitForSingleObject(reinterpret_cast<HANDLE>(e), timeout_ms) == WAIT_OBJECT_0;
}

void destroy_event(Event* e) {
  if (e) CloseHandle(reinterpret_cast<HANDLE>(e));
}
}  // namespace ks::platform
