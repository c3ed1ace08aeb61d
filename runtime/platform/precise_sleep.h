// The two waits of frame pacing: a short sleep of one millisecond and the processor's hint
// inside a spin loop.
#pragma once

namespace ks::platform {
void sleep_one_millisecond();
void spin_pause();
}  // namespace ks::platform
