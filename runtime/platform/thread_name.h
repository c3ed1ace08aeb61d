// Naming the calling host thread for debuggers and tools.
#pragma once

namespace ks::platform {
// Linux keeps at most 15 bytes of a thread name; longer names are cut.
void set_current_thread_name(const char* utf8_name);
// Below normal scheduling priority for the calling thread only (background workers).
void lower_current_thread_priority();
}  // namespace ks::platform
