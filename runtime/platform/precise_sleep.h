// The two waits of frame pacing: a short sleep of one millisecond and the processor's hint
// inside a spin loop.
#pragma once

namespace ks::platform {
void sleep_one_millisecond();
void spin_pause();
// Asks the system for a timer period of one millisecond for this process (Windows ticks every
// 15.6 ms otherwise; Linux needs nothing), so that short sleeps of other threads end in time.
void use_millisecond_timer();
}  // namespace ks::platform
