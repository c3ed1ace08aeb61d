// Sleeping on behalf of a guest thread: the fiber waits on the scheduler's timer, so the
// core runs other guest threads meanwhile.
#pragma once
#include "base/types.h"
#include "core/guest_context.h"

namespace ks::hle {
// Sleeps the context's guest thread for ns nanoseconds. Call without the scheduler lock. A
// context without a guest thread (host code) sleeps the calling host thread instead.
void sleep_current(GuestContext* ctx, u64 ns);
}  // namespace ks::hle
