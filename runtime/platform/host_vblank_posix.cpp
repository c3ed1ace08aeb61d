#include "platform/host_vblank.h"

namespace ks::platform {
bool start_host_vblank_thread(void (*)()) { return false; }
}  // namespace ks::platform
