#include "platform/fiber.h"

#include "platform/fault_handler.h"

#include <sys/mman.h>
#include <unistd.h>

#include <boost/context/detail/fcontext.hpp>
#include <cstdlib>

// gcc defines __SANITIZE_*__; clang 14 only answers __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define KS_FIBER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KS_FIBER_ASAN 1
#endif
#endif
#if KS_FIBER_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

#if defined(__SANITIZE_THREAD__)
#define KS_FIBER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KS_FIBER_TSAN 1
#endif
#endif
#if KS_FIBER_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace bctx = boost::context::detail;

namespace ks::platform {
struct Fiber {
  bctx::fcontext_t context = nullptr;
  void* mapping = nullptr;  // stack mapping, guard page first; null for a host thread
  u64 mapping_size = 0;
  u64 guard_size = 0;
  FiberStart start = nullptr;
  void* param = nullptr;
  // What AddressSanitizer needs to follow stack switches.
  const void* stack_bottom = nullptr;
  size_t stack_size = 0;
  void* fake_stack = nullptr;
  // ThreadSanitizer's record of the fiber: each guest thread is a thread of its own there.
  void* tsan_fiber = nullptr;
};

namespace {
// Handed to the fiber that resumes, which stores the suspended context into `from`.
struct Handoff {
  Fiber* from;
  Fiber* to;
};

u64 round_up(u64 v, u64 to) { return (v + to - 1) / to * to; }

inline void before_switch(Fiber* from, Fiber* to, bool from_finished) {
#if KS_FIBER_ASAN
  __sanitizer_start_switch_fiber(from_finished ? nullptr : &from->fake_stack, to->stack_bottom,
                                 to->stack_size);
#else
  (void)from, (void)to, (void)from_finished;
#endif
}

inline void after_switch(void* own_fake_stack, Fiber* came_from) {
#if KS_FIBER_ASAN
  const void* bottom = nullptr;
  size_t size = 0;
  __sanitizer_finish_switch_fiber(own_fake_stack, &bottom, &size);
  // A host thread's own stack becomes known the first time it switches away.
  if (!came_from->mapping) {
    came_from->stack_bottom = bottom;
    came_from->stack_size = size;
  }
#else
  (void)own_fake_stack, (void)came_from;
#endif
}

void fiber_main(bctx::transfer_t t) {
  auto* h = static_cast<Handoff*>(t.data);
  h->from->context = t.fctx;
  Fiber* self = h->to;
  after_switch(nullptr, h->from);
  self->start(self->param);
  std::abort();  // a fiber must switch away for good instead of returning
}
}  // namespace

Fiber* convert_thread_to_fiber() {
  auto* f = new Fiber();
#if KS_FIBER_TSAN
  f->tsan_fiber = __tsan_get_current_fiber();
#endif
  return f;
}

Fiber* create_fiber(u64 /*commit_size*/, u64 reserve_size, FiberStart start, void* param) {
  const u64 page = static_cast<u64>(sysconf(_SC_PAGESIZE));
  const u64 size = round_up(reserve_size ? reserve_size : page, page);
  // Pages are committed on first touch, so only the reservation matters here.
  void* p = mmap(nullptr, size + page, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  if (mprotect(p, page, PROT_NONE) != 0) {
    munmap(p, size + page);
    return nullptr;
  }
  auto* f = new Fiber();
  f->mapping = p;
  f->mapping_size = size + page;
  f->guard_size = page;
  f->start = start;
  f->param = param;
  f->stack_bottom = static_cast<u8*>(p) + page;
  f->stack_size = size;
  f->context = bctx::make_fcontext(static_cast<u8*>(p) + page + size, size, fiber_main);
#if KS_FIBER_TSAN
  f->tsan_fiber = __tsan_create_fiber(0);
#endif
  register_stack_guard(p, page);  // a fault there is this fiber's stack overflow
  return f;
}

void delete_fiber(Fiber* fiber) {
  if (!fiber) return;
  if (fiber->mapping) {
#if KS_FIBER_TSAN
    __tsan_destroy_fiber(fiber->tsan_fiber);
#endif
    unregister_stack_guard(fiber->mapping);
#if KS_FIBER_ASAN
    // The shadow of the old frames must not poison whatever is mapped here next.
    ASAN_UNPOISON_MEMORY_REGION(fiber->stack_bottom, fiber->stack_size);
#endif
    munmap(fiber->mapping, fiber->mapping_size);
  }
  delete fiber;
}

void switch_fiber(Fiber* from, Fiber* to, bool from_finished) {
  Handoff h{from, to};
  before_switch(from, to, from_finished);
#if KS_FIBER_TSAN
  // With synchronisation: guest threads of one core run one at a time, handing the core over
  // at these switches, so what one did before the switch is ordered before the next.
  __tsan_switch_to_fiber(to->tsan_fiber, 0);
#endif
  bctx::transfer_t t = bctx::jump_fcontext(to->context, &h);
  auto* back = static_cast<Handoff*>(t.data);
  back->from->context = t.fctx;
  after_switch(from->fake_stack, back->from);
}
}  // namespace ks::platform
