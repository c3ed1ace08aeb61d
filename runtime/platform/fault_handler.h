// Host faults and thread sampling for the developer tools: fatal faults reach the filters
// with the codes the tools report, pages can be guarded so that their next access reaches
// the filters once, a thread can single-step one instruction, and another thread's
// instruction pointer can be read.
#pragma once
#include <cstddef>
#include <thread>

#include "base/types.h"

namespace ks::platform {
namespace fault_code {
inline constexpr u32 access_violation = 0xC0000005;
inline constexpr u32 illegal_instruction = 0xC000001D;
inline constexpr u32 integer_divide = 0xC0000094;
inline constexpr u32 stack_overflow = 0xC00000FD;
inline constexpr u32 guard_page = 0x80000001;
inline constexpr u32 single_step = 0x80000004;
}  // namespace fault_code

struct Fault {
  u32 code = 0;
  u64 instruction = 0;     // the faulting instruction's address
  bool write = false;      // access faults: a write (an execution fault reads as a read)
  u64 address = 0;         // access faults: the accessed host address
  bool has_access = false;
  // A fault signal another process sent (kill -SEGV): its process id, and no access.
  int sender = 0;
  int signal = 0;
  void* native = nullptr;  // the system's context of the fault
};

// A filter returns true when it took the fault and execution goes on; false passes it on.
// Filters run inside the fault, on the faulting thread.
using FaultFilter = bool (*)(Fault& fault);

// Adds a filter (first: before the ones already there). At most eight; the first call also
// takes over the fault signals. A fault no filter takes goes to the handler that was there
// before, or ends the process as it would have.
void add_fault_filter(FaultFilter filter, bool first);

// Gives the calling thread its own stack for fault handling, so a stack overflow can still be
// reported; once per thread, later calls do nothing.
void install_signal_stack();

// Marks [begin, begin + size) as a stack guard region: a fault there is a stack overflow.
void register_stack_guard(const void* begin, size_t size);
void unregister_stack_guard(const void* begin);

// Makes the host page holding `address` fault on its next access; that access reaches the
// filters as guard_page and the page is open again. Returns false when the page cannot be
// protected.
bool guard_page(void* address);
// Watched pages: read-only until their first write. That write, by any code of the process,
// first calls the watcher with the page's address on the writing thread, inside the fault
// (it may do only what a signal handler may), then the page is open and the write runs; no
// filter sees it. A system call cannot be caught so (it fails instead): code that lets the
// system write into memory that may be watched calls open_watched first.
using WriteWatcher = void (*)(void* page);
// Sets the one watched area [begin, begin + size), page aligned, nothing protected yet; the
// same area may be set again with the same watcher. False for another area or misaligned.
bool watch_writes(void* begin, size_t size, WriteWatcher watcher);
// Protects the pages overlapping [begin, begin + size) inside the area until their next write.
bool protect_watched(void* begin, size_t size);
// Tells the watcher of and opens every protected page overlapping [begin, begin + size).
void open_watched(const void* begin, size_t size);
// Opens every protected page of the area, telling no one.
void unwatch_all();

// Lets the faulting instruction run once, then raise single_step on the same thread.
void set_single_step(Fault& fault);

// Up to max return addresses of the calling thread, innermost first.
int capture_stack(void** frames, int max);
// Load address of the runtime's executable.
u64 executable_base();

// Reads the instruction pointer of a running host thread at one moment. Bounded: false when
// the thread does not answer within a few milliseconds. One caller at a time.
bool sample_thread(std::thread::native_handle_type thread, u64& instruction);
}  // namespace ks::platform

namespace ks::platform {
// The calling thread's handle for sample_thread.
std::thread::native_handle_type current_thread_handle();
}  // namespace ks::platform
