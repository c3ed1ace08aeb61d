// The display's own vertical blank, as a thread that waits for each one. The Linux build has
// no such service: the GPU thread's timer drives the emulated vertical blank instead.
#pragma once

namespace ks::platform {
// False when the host offers no vertical-blank wait; the callback is then never run.
bool start_host_vblank_thread(void (*callback)());
}  // namespace ks::platform
