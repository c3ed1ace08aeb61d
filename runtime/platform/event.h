// Auto-reset events: one waiter is released per signal, and the event resets as it
// releases it. A signal with no waiter stays set until the next wait.
#pragma once
#include "base/types.h"

namespace ks::platform {
struct Event;

// A new event, not signalled. Never fails short of memory exhaustion.
Event* create_auto_reset_event();
void signal_event(Event* event);
// Waits until the event is signalled or timeout_ms have passed; true when signalled.
bool wait_event(Event* event, u32 timeout_ms);
void destroy_event(Event* event);
}  // namespace ks::platform
