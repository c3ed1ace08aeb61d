// The frame callback and the 64 application frame callbacks, called once per AX frame from
// inside the mixer. Registration is guarded by a guest mutex; the frame reads the slots as
// they stand (atomics, since it runs on another thread).
#include <array>
#include <atomic>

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
  std::atomic<u32> frameCallback{0};
  std::array<std::atomic<u32>, 64> slots{};
};
CallbackState g;
constexpr auto kRelaxed = std::memory_order_relaxed;

struct MutexGuard {
  MutexGuard() { lib_bridge::lock_mutex(s_mutex.GetPtr()); }
  ~MutexGuard() { lib_bridge::unlock_mutex(s_mutex.GetPtr()); }
};
}  // namespace

u32 AXRegisterFrameCallback(u32 function) {
  return g.frameCallback.exchange(function, kRelaxed);
}

s32 AXRegisterAppFrameCallback(u32 function) {
  if (function == 0) return -17;
  MutexGuard lock;
  for (auto& slot : g.slots)
    if (slot.load(kRelaxed) == 0) {
      slot.store(function, kRelaxed);
      return 0;
    }
  return -15;
}

s32 AXDeregisterAppFrameCallback(u32 function) {
  if (function == 0) return -17;
  MutexGuard lock;
  for (auto& slot : g.slots)
    if (slot.load(kRelaxed) == function) {
      slot.store(0, kRelaxed);
      return 0;
    }
  return -16;
}

void AXFrameCallbacks_Run() {
  if (const u32 f = g.frameCallback.load(kRelaxed)) AX_CallGuest(f);
  for (const auto& slot : g.slots)
    if (const u32 f = slot.load(kRelaxed)) AX_CallGuest(f);
}

void AXFrameCallbacks_Reset() {
  g.frameCallback.store(0, kRelaxed);
  for (auto& slot : g.slots) slot.store(0, kRelaxed);
  lib_bridge::init_mutex(s_mutex.GetPtr(), "AXAppFrameCallbackMutex");
  clear_final_mix_callbacks();
}
}  // namespace snd_core
