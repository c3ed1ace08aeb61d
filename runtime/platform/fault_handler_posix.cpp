/*
 * Turns fault signals into Fault records for the filters, reading and editing the x86-64 register
 * context. on_fault tries a fixed order: sent signals, watched pages, guarded pages, then other
 * faults; what no filter takes goes through pass_on to the earlier handler. guard_page and
 * set_single_step leave marks that on_fault later consumes, kept in atomics and thread-locals
 * because a handler must not wait for a lock. Sampling runs apart from this: a signal of its own
 * makes the target thread publish its instruction pointer.
 */
#include "platform/fault_handler.h"
#include "platform/fault_handler_shared.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

namespace ks::platform {
namespace {
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};
constexpr size_t kGuardedPages = 16;
constexpr size_t kSignalStackSize = 256 * 1024;

// The actions found at installation, indexed by signal number, for pass_on.
struct sigaction g_previous[NSIG];
bool g_installed = false;

// Pages guarded by guard_page, so their fault is told from a real access violation.
std::atomic<uintptr_t> g_guarded[kGuardedPages];

// Tells a trap asked for by set_single_step from any other SIGTRAP on this thread.
thread_local bool t_stepping = false;
thread_local bool t_signal_stack = false;

// Profiler sampling: one request at a time.
std::atomic<u64> g_sample_request{0};
std::atomic<u64> g_sample_answer{0};
std::atomic<u64> g_sample_ip{0};
std::once_flag g_sample_once;

uintptr_t page_size() {
  static const uintptr_t size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  return size;
}

u64 rip_of(void* uc) { return static_cast<u64>(static_cast<ucontext_t*>(uc)->uc_mcontext.gregs[REG_RIP]); }

// True when the address lay on a guarded page; the page is open again afterwards.
bool take_guarded_page(uintptr_t address) {
  // Rounds down to the page start: with 4096-byte pages, 0x12345 becomes 0x12000.
  const uintptr_t page = address & ~(page_size() - 1);
  for (auto& slot : g_guarded) {
    uintptr_t expected = page;
    if (page && slot.compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) {
      // A watched page goes back to read-only, so its first write is still caught.
      const int access = detail::page_is_watched(page) ? PROT_READ : PROT_READ | PROT_WRITE;
      mprotect(reinterpret_cast<void*>(page), page_size(), access);
      return true;
    }
  }
  return false;
}

void pass_on(int sig, siginfo_t* info, void* uc) {
  const struct sigaction& prev = g_previous[sig];
  if (prev.sa_flags & SA_SIGINFO) {
    if (prev.sa_sigaction) {
      prev.sa_sigaction(sig, info, uc);
      return;
    }
  } else if (prev.sa_handler == SIG_IGN) {
    // An ignored trap can simply return. For the other signals returning would repeat the fault
    // without end, so they fall through to the default action.
    if (sig == SIGTRAP) return;
  } else if (prev.sa_handler != SIG_DFL && prev.sa_handler) {
    prev.sa_handler(sig);
    return;
  }
  // The default action: a fault instruction faults again on return and ends the process; a
  // signal that was sent, not raised by an instruction, is raised again.
  signal(sig, SIG_DFL);
  if (sig == SIGTRAP || sig == SIGFPE || info->si_code <= 0) raise(sig);
}

void on_fault(int sig, siginfo_t* info, void* uc) {
  // The interrupted code may be about to read errno, so each way out puts it back first.
  const int saved_errno = errno;
  auto* ctx = static_cast<ucontext_t*>(uc);
  Fault fault;
  fault.native = uc;
  fault.instruction = rip_of(uc);
  const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  fault.signal = sig;
  if (info->si_code <= 0 && sig != SIGTRAP) {
    // Sent by kill or tgkill: si_addr holds no address (the sender's id shares its place).
    fault.sender = info->si_pid;
    fault.code = sig == SIGILL ? fault_code::illegal_instruction
                 : sig == SIGFPE ? fault_code::integer_divide
                                 : fault_code::access_violation;
    if (detail::run_filters(fault)) {
      errno = saved_errno;
      return;
    }
    errno = saved_errno;
    pass_on(sig, info, uc);
    return;
  }
  switch (sig) {
    case SIGSEGV:
    case SIGBUS:
      fault.has_access = true;
      fault.address = address;
      // Bit 1 of the processor's page-fault error code is set for a write.
      fault.write = (ctx->uc_mcontext.gregs[REG_ERR] & 2) != 0;
      if (fault.write && detail::take_write_fault(address)) {
        errno = saved_errno;
        return;  // the page is open now, so the write runs
      }
      if (take_guarded_page(address)) {
        fault.code = fault_code::guard_page;
        detail::run_filters(fault);
        errno = saved_errno;
        return;  // the page is open now, so the access runs
      }
      fault.code = detail::in_stack_guard(address) ? fault_code::stack_overflow : fault_code::access_violation;
      break;
    case SIGILL: fault.code = fault_code::illegal_instruction; break;
    case SIGFPE:
      // Other arithmetic faults keep code 0, so they skip the filters and go to pass_on.
      if (info->si_code == FPE_INTDIV) fault.code = fault_code::integer_divide;
      break;
    case SIGTRAP:
      if (t_stepping) {
        t_stepping = false;
        // Clears the trap flag in the saved context; left set, it would trap again after the next
        // instruction.
        ctx->uc_mcontext.gregs[REG_EFL] &= ~0x100LL;
        fault.code = fault_code::single_step;
        detail::run_filters(fault);
        errno = saved_errno;
        return;
      }
      break;
    default: break;
  }
  if (fault.code && detail::run_filters(fault)) {
    errno = saved_errno;
    return;
  }
  errno = saved_errno;
  pass_on(sig, info, uc);
}

// A function, since SIGRTMIN is a value the C library supplies at run time.
int sample_signal() { return SIGRTMIN + 4; }

void on_sample(int, siginfo_t*, void* uc) {
  const u64 request = g_sample_request.load(std::memory_order_acquire);
  g_sample_ip.store(rip_of(uc), std::memory_order_relaxed);
  // Stored last, with release: a caller that sees its request answered also sees the instruction
  // pointer.
  g_sample_answer.store(request, std::memory_order_release);
}

}  // namespace

void detail::install_handler_locked() {
  // Both callers hold the filter mutex, so a plain bool is enough.
  if (g_installed) return;
  g_installed = true;
  void* warm[2];
  backtrace(warm, 2);  // loads the unwinder now, not inside a fault
  for (int sig : kFaultSignals) {
    struct sigaction sa {};
    sa.sa_sigaction = on_fault;
    // SA_ONSTACK uses the stack from install_signal_stack, without which an overflowed thread has
    // no room for the handler. SA_NODEFER leaves the signal unblocked, so a raise in pass_on takes
    // effect at once.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, &g_previous[sig]);
  }
}

namespace detail {
bool set_pages_read_only(void* begin, size_t size, bool read_only) {
  return mprotect(begin, size, read_only ? PROT_READ : PROT_READ | PROT_WRITE) == 0;
}
}  // namespace detail

void install_signal_stack() {
  if (t_signal_stack) return;
  t_signal_stack = true;
  void* p = mmap(nullptr, kSignalStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                 -1, 0);
  if (p == MAP_FAILED) return;
  stack_t ss{};
  ss.ss_sp = p;
  ss.ss_size = kSignalStackSize;
  sigaltstack(&ss, nullptr);
}

bool guard_page(void* address) {
  const uintptr_t page = reinterpret_cast<uintptr_t>(address) & ~(page_size() - 1);
  for (auto& slot : g_guarded) {
    uintptr_t expected = 0;
    if (slot.load(std::memory_order_relaxed) == page) break;
    if (slot.compare_exchange_strong(expected, page, std::memory_order_acq_rel)) break;
  }
  // Protected only after the page is listed, so an access that comes at once is recognised as a
  // guard hit.
  return mprotect(reinterpret_cast<void*>(page), page_size(), PROT_NONE) == 0;
}

void set_single_step(Fault& fault) {
  // 0x100 is the processor's trap flag. It takes effect when the handler returns and the system
  // restores this context, so the fault must still be in progress.
  static_cast<ucontext_t*>(fault.native)->uc_mcontext.gregs[REG_EFL] |= 0x100;
  t_stepping = true;
}

int capture_stack(void** frames, int max) { return backtrace(frames, max); }

u64 executable_base() {
  Dl_info info{};
  // Looks up the module that contains this function itself and takes its load address.
  if (dladdr(reinterpret_cast<void*>(&executable_base), &info) && info.dli_fbase)
    return reinterpret_cast<u64>(info.dli_fbase);
  return 0;
}

bool sample_thread(std::thread::native_handle_type thread, u64& instruction) {
  if (!thread) return false;
  std::call_once(g_sample_once, [] {
    struct sigaction sa {};
    sa.sa_sigaction = on_sample;
    // SA_RESTART lets many system calls interrupted by the sample resume instead of failing with
    // EINTR.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(sample_signal(), &sa, nullptr);
  });
  // The number after the increment: the first request is 1, so the initial answer of 0 cannot
  // match it.
  const u64 request = g_sample_request.fetch_add(1, std::memory_order_acq_rel) + 1;
  if (pthread_kill(thread, sample_signal()) != 0) return false;
  // The first 65 rounds spin and the later ones yield; the limit frees the caller when the thread
  // blocks the signal or does not get to run.
  for (int spins = 0; spins < 20000; ++spins) {
    if (g_sample_answer.load(std::memory_order_acquire) == request) {
      instruction = g_sample_ip.load(std::memory_order_relaxed);
      return true;
    }
    if (spins > 64) std::this_thread::yield();
  }
  return false;
}
}  // namespace ks::platform

namespace ks::platform {
std::thread::native_handle_type current_thread_handle() { return pthread_self(); }
}  // namespace ks::platform
