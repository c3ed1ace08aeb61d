// Joining host and guest code both ways: a runtime thunk gives a host handler a guest
// function address (an 8-byte "sc; blr" stub whose code-table slot is the handler), and
// call_guest runs a guest function from host code on a thread's context.
#pragma once
#include <initializer_list>
#include <span>

#include "base/types.h"
#include "core/guest_context.h"
#include "core/hle_registry.h"

namespace ks::hle {
// The guest address of a new thunk that runs the handler; 4,096 exist. Any host thread.
u32 make_thunk(Handler handler);

// Runs the guest function at address with up to 8 arguments in r3..r10 and returns r3. Only
// lr is saved and restored. Must run on the fiber of the thread that owns the context,
// without the scheduler lock.
u32 call_guest(GuestContext* ctx, u32 address, std::span<const u32> args);
inline u32 call_guest(GuestContext* ctx, u32 address, std::initializer_list<u32> args = {}) {
  return call_guest(ctx, address, std::span<const u32>(args.begin(), args.size()));
}
}  // namespace ks::hle
