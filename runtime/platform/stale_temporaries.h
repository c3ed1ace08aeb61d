// The system-independent walk of remove_stale_temporaries and the one question it asks the
// system. Internal to the platform layer.
#pragma once

namespace ks::platform::detail {
// True when no process of that number runs any more (never for this process or for 0).
bool temporary_owner_ended(unsigned long pid);
}  // namespace ks::platform::detail
