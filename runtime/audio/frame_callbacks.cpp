// The frame callback and the 64 application frame callbacks, called once per AX frame from
// inside the mixer. Registration is guarded by a guest mutex; the frame reads the slots as
// they stand.
#include <array>

#include "audio/ax.h"
#include "bridge/services.h"
#include "bridge/sys_allocator.h"

namespace snd_core {
namespace {
struct GuestMutex {
  u8 bytes[64];
};
SysAllocator<GuestMutex, 1, 32> s_mutex;

struct CallbackState {
  u32 frameCallback = 0;
  std::array<u32, 64> slots{};
};
CallbackState g;

struct MutexGuard {
  MutexGuard() { lib_bridge::lock_mutex(s_mutex.GetPtr()); }
  ~MutexGuard() { lib_bridge::unlock_mutex(s_mutex.GetPtr()); }
};
}  // namespace

u32 AXRegisterFrameCallback(u32 function) {
  const u32 previous = g.frameCallback;
  g.frameCallback = function;
  return previous;
}

s32 AXRegisterAppFrameCallback(u32 function) {
  if (function == 0) return -17;
  MutexGuard lock;
  for (u32& slot : g.slots)
    if (slot == 0) {
      slot = function;
      return 0;
    }
  return -15;
}

s32 AXDeregisterAppFrameCallback(u32 function) {
  if (function == 0) return -17;
  MutexGuard lock;
  for (u32& slot : g.slots)
    if (slot == function) {
      slot = 0;
      return 0;
    }
  return -16;
}

void AXFrameCallbacks_Run() {
  if (const u32 f = g.frameCallback) AX_CallGuest(f);
  for (u32 i = 0; i < 64; ++i)
    if (const u32 f = g.slots[i]) AX_CallGuest(f);
}

void AXFrameCallbacks_Reset() {
  g = CallbackState{};
  lib_bridge::init_mutex(s_mutex.GetPtr(), "AXAppFrameCallbackMutex");
  clear_final_mix_callbacks();
}
}  // namespace snd_core
