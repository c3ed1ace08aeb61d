#include <windows.h>
#include <xmmintrin.h>

#include <cstdlib>

#include "platform/fiber.h"

namespace ks::platform {
// The system fiber, and the floating-point control state saved here at each switch: not every
// system restores MXCSR and the x87 control word with FIBER_FLAG_FLOAT_SWITCH (Wine does not).
struct Fiber {
  void* system = nullptr;
  bool owned = false;  // made by create_fiber, so deleted with it
  FiberStart start = nullptr;
  void* param = nullptr;
  u32 mxcsr = 0;
  u16 x87_control = 0;
};

namespace {
void save_control(Fiber* f) {
  f->mxcsr = _mm_getcsr();
  asm volatile("fnstcw %0" : "=m"(f->x87_control));
}
void restore_control(const Fiber* f) {
  _mm_setcsr(f->mxcsr);
  asm volatile("fldcw %0" : : "m"(f->x87_control));
}

void WINAPI fiber_main(void* p) {
  auto* self = static_cast<Fiber*>(p);
  restore_control(self);
  self->start(self->param);
  std::abort();  // a fiber must switch away for good instead of returning
}
}  // namespace

Fiber* convert_thread_to_fiber() {
  void* f = ConvertThreadToFiberEx(nullptr, FIBER_FLAG_FLOAT_SWITCH);
  // A thread that already is a fiber keeps its own.
  if (!f && GetLastError() == ERROR_ALREADY_FIBER) f = GetCurrentFiber();
  if (!f) return nullptr;
  auto* fiber = new Fiber();
  fiber->system = f;
  save_control(fiber);
  return fiber;
}

Fiber* create_fiber(u64 commit_size, u64 reserve_size, FiberStart start, void* param) {
  auto* fiber = new Fiber();
  fiber->owned = true;
  fiber->start = start;
  fiber->param = param;
  // A new fiber starts with its creator's control state.
  save_control(fiber);
  fiber->system = CreateFiberEx(SIZE_T(commit_size), SIZE_T(reserve_size), FIBER_FLAG_FLOAT_SWITCH, fiber_main, fiber);
  if (!fiber->system) {
    const DWORD e = GetLastError();
    delete fiber;
    SetLastError(e);
    return nullptr;
  }
  return fiber;
}

void delete_fiber(Fiber* fiber) {
  if (!fiber) return;
  if (fiber->owned) DeleteFiber(fiber->system);
  delete fiber;
}

void switch_fiber(Fiber* from, Fiber* to, bool from_finished) {
  if (!from_finished) save_control(from);
  SwitchToFiber(to->system);
  // Running again as `from`, possibly on another thread.
  restore_control(from);
}
}  // namespace ks::platform
