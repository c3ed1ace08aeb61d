#include <windows.h>
// after windows.h
#include <pthread.h>

#include <atomic>
#include <mutex>

#include "platform/fault_handler.h"
#include "platform/fault_handler_shared.h"

// Faults reach the filters through a vectored exception handler, first in the chain. The
// system's own codes are the ones the tools report; what no filter takes continues the search
// (the next handler, or the system ends the process as it would have).
namespace ks::platform {
namespace {
bool g_installed = false;

LONG CALLBACK on_exception(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* record = info->ExceptionRecord;
  Fault fault;
  fault.native = info->ContextRecord;
  fault.instruction = info->ContextRecord->Rip;
  switch (record->ExceptionCode) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_GUARD_PAGE:
      if (record->NumberParameters >= 2) {
        fault.has_access = true;
        fault.write = record->ExceptionInformation[0] == 1;
        fault.address = record->ExceptionInformation[1];
      }
      // The first write into a watched page: the page is open now, so the write runs.
      if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && fault.write &&
          detail::take_write_fault(uintptr_t(fault.address)))
        return EXCEPTION_CONTINUE_EXECUTION;
      fault.code = record->ExceptionCode == EXCEPTION_GUARD_PAGE ? fault_code::guard_page
                   : detail::in_stack_guard(uintptr_t(fault.address))   ? fault_code::stack_overflow
                                                                 : fault_code::access_violation;
      break;
    case EXCEPTION_ILLEGAL_INSTRUCTION: fault.code = fault_code::illegal_instruction; break;
    case EXCEPTION_INT_DIVIDE_BY_ZERO: fault.code = fault_code::integer_divide; break;
    case EXCEPTION_STACK_OVERFLOW: fault.code = fault_code::stack_overflow; break;
    case EXCEPTION_SINGLE_STEP: fault.code = fault_code::single_step; break;
    default: return EXCEPTION_CONTINUE_SEARCH;
  }
  // The system opened a guarded page as it raised the fault: the access runs on return.
  if (fault.code == fault_code::guard_page) {
    detail::run_filters(fault);
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  return detail::run_filters(fault) ? EXCEPTION_CONTINUE_EXECUTION : EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void detail::install_handler_locked() {
  if (g_installed) return;
  g_installed = true;
  AddVectoredExceptionHandler(1, on_exception);
}

namespace detail {
bool set_pages_read_only(void* begin, size_t size, bool read_only) {
  DWORD old = 0;
  return VirtualProtect(begin, size, read_only ? PAGE_READONLY : PAGE_READWRITE, &old) != 0;
}
}  // namespace detail

// Room for the handler after a stack overflow; the system keeps it per thread.
void install_signal_stack() {
  thread_local bool done = false;
  if (done) return;
  done = true;
  ULONG size = 64 * 1024;
  SetThreadStackGuarantee(&size);
}

bool guard_page(void* address) {
  MEMORY_BASIC_INFORMATION mbi{};
  if (!VirtualQuery(address, &mbi, sizeof mbi) || mbi.State != MEM_COMMIT) return false;
  SYSTEM_INFO si{};
  GetSystemInfo(&si);
  void* page = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(address) & ~uintptr_t(si.dwPageSize - 1));
  DWORD old = 0;
  return VirtualProtect(page, si.dwPageSize, (mbi.Protect & ~DWORD(PAGE_GUARD)) | PAGE_GUARD, &old) != 0;
}

void set_single_step(Fault& fault) { static_cast<CONTEXT*>(fault.native)->EFlags |= 0x100; }

int capture_stack(void** frames, int max) {
  return max > 0 ? int(RtlCaptureStackBackTrace(0, DWORD(max), frames, nullptr)) : 0;
}

u64 executable_base() { return reinterpret_cast<u64>(GetModuleHandleW(nullptr)); }

bool sample_thread(std::thread::native_handle_type thread, u64& instruction) {
  if (!thread) return false;
  HANDLE h = pthread_gethandle(thread);
  if (!h || h == GetCurrentThread()) return false;
  if (SuspendThread(h) == DWORD(-1)) return false;
  CONTEXT ctx{};
  ctx.ContextFlags = CONTEXT_CONTROL;
  const bool ok = GetThreadContext(h, &ctx) != 0;
  ResumeThread(h);
  if (ok) instruction = ctx.Rip;
  return ok;
}
}  // namespace ks::platform

namespace ks::platform {
std::thread::native_handle_type current_thread_handle() { return pthread_self(); }
}  // namespace ks::platform
