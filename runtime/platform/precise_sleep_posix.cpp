#include "platform/precise_sleep.h"

#include <immintrin.h>
#include <time.h>

namespace ks::platform {
void sleep_one_millisecond() {
  timespec t{0, 1000000};
  nanosleep(&t, nullptr);
}
void spin_pause() { _mm_pause(); }
void use_millisecond_timer() {}
}  // namespace ks::platform
