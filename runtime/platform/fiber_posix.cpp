#include "platform/fiber.h"

#include "platform/fault_handler.h"

#include <sys/mman.h>
#include <unistd.h>

#include <xmmintrin.h>

#include <cstdlib>
#include <cstring>

#if !defined(__x86_64__)
#error "the fiber switch below is written for x86-64"
#endif

// The switch returns onto another stack, which a hardware shadow stack refuses: an object
// marked SHSTK would let the linked program claim shadow stacks and fault at its first switch.
// CMake builds this file with -fcf-protection=branch, which leaves the mark off; a build that
// still asks for return protection here is refused.
#if defined(__CET__) && (__CET__ & 2)
#error "fiber_posix.cpp must be built without shadow-stack protection (-fcf-protection=return or =full): its switch returns onto another stack"
#endif
// Under -fcf-protection=branch the switch begins as an indirect branch target, as compiled
// functions do.
#if defined(__CET__) && (__CET__ & 1)
#define KS_FIBER_BRANCH_TARGET "endbr64\n"
#else
#define KS_FIBER_BRANCH_TARGET ""
#endif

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

// The switch saves the callee-saved registers, MXCSR and the x87 control word on the running
// stack, stores the stack pointer into *save, takes to_sp as the stack pointer, restores the
// same from there and returns data. It ends with `ret`, not an indirect jump: every fiber
// suspended at its one call site returns to that site, so the return is predicted. MXCSR and
// the control word are loaded only when they differ from the leaving fiber's: both loads are
// slow, and fibers nearly always share one rounding mode.
extern "C" [[gnu::visibility("hidden")]] void* ks_fiber_jump(void** save, void* to_sp, void* data);
// A new fiber's first return lands here: rax holds the switching fiber, r12 the new one.
extern "C" [[gnu::visibility("hidden")]] void ks_fiber_start();
// Called only from the assembly, which link-time optimisation does not read: `used` keeps the
// function, with its external name, in an LTO build.
extern "C" [[noreturn, gnu::used, gnu::visibility("hidden")]] void ks_fiber_entry(void* came_from, void* self);

asm(R"(
  .text
  .p2align 4
  .globl ks_fiber_jump
  .hidden ks_fiber_jump
  .type ks_fiber_jump, @function
ks_fiber_jump:
  .cfi_startproc
)" KS_FIBER_BRANCH_TARGET R"(
  pushq %rbp
  .cfi_adjust_cfa_offset 8
  pushq %rbx
  .cfi_adjust_cfa_offset 8
  pushq %r12
  .cfi_adjust_cfa_offset 8
  pushq %r13
  .cfi_adjust_cfa_offset 8
  pushq %r14
  .cfi_adjust_cfa_offset 8
  pushq %r15
  .cfi_adjust_cfa_offset 8
  subq $8, %rsp
  .cfi_adjust_cfa_offset 8
  stmxcsr (%rsp)
  fnstcw 4(%rsp)
  movq %rsp, (%rdi)
  movl (%rsp), %eax
  movzwl 4(%rsp), %ecx
  movq %rsi, %rsp
  cmpl (%rsp), %eax
  je 1f
  ldmxcsr (%rsp)
1:
  cmpw 4(%rsp), %cx
  je 2f
  fldcw 4(%rsp)
2:
  addq $8, %rsp
  .cfi_adjust_cfa_offset -8
  popq %r15
  .cfi_adjust_cfa_offset -8
  popq %r14
  .cfi_adjust_cfa_offset -8
  popq %r13
  .cfi_adjust_cfa_offset -8
  popq %r12
  .cfi_adjust_cfa_offset -8
  popq %rbx
  .cfi_adjust_cfa_offset -8
  popq %rbp
  .cfi_adjust_cfa_offset -8
  movq %rdx, %rax
  ret
  .cfi_endproc
  .size ks_fiber_jump, .-ks_fiber_jump

  .p2align 4
  .globl ks_fiber_start
  .hidden ks_fiber_start
  .type ks_fiber_start, @function
ks_fiber_start:
  .cfi_startproc
  .cfi_undefined rip
  movq %rax, %rdi
  movq %r12, %rsi
  call ks_fiber_entry
  ud2
  .cfi_endproc
  .size ks_fiber_start, .-ks_fiber_start
)");

namespace ks::platform {
struct Fiber {
  void* sp = nullptr;  // saved stack pointer of a suspended fiber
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

// The frame ks_fiber_jump restores on a new fiber's first switch, lowest address first.
struct StartFrame {
  u32 mxcsr;
  u16 fpu_control;
  u16 unused;
  void* r15;
  void* r14;
  void* r13;
  void* r12;  // the fiber itself
  void* rbx;
  void* rbp;  // zero: the end of the frame-pointer chain
  void (*ret)();
  void* pad[2];  // keeps the stack 16-byte aligned at ks_fiber_start's call
};
static_assert(sizeof(StartFrame) == 80);
}  // namespace
}  // namespace ks::platform

extern "C" void ks_fiber_entry(void* came_from, void* self_param) {
  using namespace ks::platform;
  auto* self = static_cast<Fiber*>(self_param);
  after_switch(nullptr, static_cast<Fiber*>(came_from));
  self->start(self->param);
  std::abort();  // a fiber must switch away for good instead of returning
}

namespace ks::platform {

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
  // The new fiber starts with the creating thread's rounding and exception masks.
  StartFrame frame{};
  frame.mxcsr = _mm_getcsr();
  asm volatile("fnstcw %0" : "=m"(frame.fpu_control));
  frame.r12 = f;
  frame.ret = ks_fiber_start;
  u8* top = static_cast<u8*>(p) + page + size;
  std::memcpy(top - sizeof frame, &frame, sizeof frame);
  f->sp = top - sizeof frame;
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
  before_switch(from, to, from_finished);
#if KS_FIBER_TSAN
  // With synchronisation: guest threads of one core run one at a time, handing the core over
  // at these switches, so what one did before the switch is ordered before the next.
  __tsan_switch_to_fiber(to->tsan_fiber, 0);
#endif
  // A host thread that resumes `from` elsewhere must be ordered after this store (the
  // scheduler holds its lock across the switch).
  auto* back = static_cast<Fiber*>(ks_fiber_jump(&from->sp, to->sp, from));
  after_switch(from->fake_stack, back);
}
}  // namespace ks::platform
