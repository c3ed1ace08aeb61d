#include "devtools/debug.h"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

#include "core/dispatch.h"
#include "core/guest_memory.h"
#include "core/log.h"
#include "core/os/scheduler.h"
#include "core/os/thread.h"
#include "devtools/memory_tools.h"
#include "devtools/watch.h"
#include "latte/frame_counter.h"
#include "platform/abort_report.h"
#include "platform/env.h"
#include "platform/fault_handler.h"
#include "platform/event.h"
#include "platform/process.h"
#include "platform/symbols.h"

namespace ks::debug {
namespace {
constexpr int kLockWaitMs = 100;
std::atomic<std::string (*)()> g_stats_source{nullptr};
std::atomic<bool> g_reporting{false};
thread_local bool t_reporting = false;

bool is_fatal(u32 code) {
  using namespace platform::fault_code;
  return code == access_violation || code == illegal_instruction || code == integer_divide || code == stack_overflow;
}

// A fault inside the report, or a second thread's fault while one is built, must not hang.
void write_raw(const char* text) {
  size_t n = 0;
  while (text[n]) ++n;
  [[maybe_unused]] ssize_t r = ::write(2, text, n);
}

// A tool whose thread cannot start is left out; the run goes on without it.
template <typename F>
void start_tool(const char* what, F&& start) {
  try {
    start();
  } catch (const std::system_error& e) {
    log::warn("Cannot start the {}: {}", what, e.what());
  }
}
}  // namespace

bool trace_flag_from(const char* value) { return value && value[0] == '1'; }

const char* state_name(u8 state) {
  switch (state) {
    case 0: return "suspended";
    case 1: return "ready";
    case 2: return "running";
    case 4: return "waiting";
    case 8: return "exited";
    default: return "?";
  }
}

os::Thread* thread_of_current_fiber() { return os::current_thread(); }

namespace {
// The crash path's buffers, made before any fault: the handler formats into them and never
// allocates, so a fault inside the allocator cannot hang the report.
struct CrashBuffers {
  char report[16 * 1024];
  char threads[64 * 1024];
  std::vector<os::Thread*> list;
};
CrashBuffers* g_crash = nullptr;

// Appends to out[0, cap) with fmt's counted form, which writes into the buffer only.
struct Writer {
  char* out;
  size_t cap;
  size_t n = 0;
  template <typename... Args>
  void put(fmt::format_string<Args...> f, Args&&... args) {
    if (n >= cap) return;
    n += fmt::format_to_n(out + n, cap - n, f, std::forward<Args>(args)...).size;
    if (n > cap) n = cap;
  }
  void backtrace(const GuestContext& ctx) {
    if (n < cap) n += format_guest_backtrace(ctx, out + n, cap - n);
  }
};

// Threads are never freed, so the list taken under one hold of the scheduler lock stays valid;
// their names, states and saved registers are read under the next, as a rename or a switch
// changes them under it. A thread running on another core changes its registers as it runs,
// so only its state is listed. The crash path waits for the lock a bounded time (its holder
// may be the faulting thread); the watchdog waits for it.
size_t format_thread_list(char* out, size_t cap, std::vector<os::Thread*>& threads, bool wait_for_lock) {
  Writer w{out, cap};
  if (!os::all_threads_within(kLockWaitMs, threads) || !(wait_for_lock || os::sched_try_lock_for(kLockWaitMs))) {
    w.put("guest threads: (scheduler busy; not listed)\n");
    return w.n;
  }
  if (wait_for_lock) os::sched_lock();
  const os::Thread* self = os::current_thread();
  w.put("guest threads:\n");
  for (const os::Thread* t : threads) {
    const os::ThreadState state = t->state;
    w.put("- \"{}\" {:08X} {} prio {} affinity {:X} core {}\n", std::string_view(t->name), t->guest_thread,
          state_name(static_cast<u8>(state)), t->priority, t->affinity & 0xFF, t->last_core);
    if (state != os::ThreadState::running || t == self) w.backtrace(t->context);
    w.put("\n");
  }
  os::sched_unlock();
  return w.n;
}

// The report's frames, named by a thread of their own made at start-up: a lookup allocates
// and reads the program's symbol table, which the faulting thread cannot do itself. It waits
// for the names a bounded time, so a lookup that cannot finish (an allocator lock the
// faulting thread holds) leaves them out. Names only: a line would need the whole debug
// information, unpacked and kept for the life of the process.
constexpr u32 kNamesWaitMs = 5000;
struct FrameNames {
  platform::Event* asked = platform::create_auto_reset_event();
  platform::Event* answered = platform::create_auto_reset_event();
  u64 exe = 0;
  u64 addresses[25];  // the fault's instruction (when first_is_fault), then return addresses
  int count = 0;
  bool first_is_fault = true;
  char text[8 * 1024];
  size_t size = 0;
};
FrameNames* g_names = nullptr;

void put_names(FrameNames* n) {
  Writer w{n->text, sizeof n->text};
  w.put("\nhost stack names:");
  for (int i = 0; i < n->count; ++i) {
    // A return address lies after its call, possibly past the calling function's end.
    const bool fault = i == 0 && n->first_is_fault;
    const u64 at = fault ? n->addresses[0] : n->addresses[i] - 1;
    const platform::SymbolInfo s = platform::lookup_symbol(at, platform::SymbolDetail::name);
    // An address in a library (a mod's plug-in) is named by that library, not by its
    // distance from the executable.
    if (!s.module.empty() && s.module_base != n->exe)
      w.put("\n  {} {}+{:X} ", fault ? "rip" : "   ", s.module, n->addresses[i] - s.module_base);
    else
      w.put("\n  {} exe+{:X} ", fault ? "rip" : "   ", n->addresses[i] - n->exe);
    if (s.name.empty())
      w.put("?");
    else
      w.put("{}", s.name);
  }
  n->size = w.n;
}

void name_frames(FrameNames* n) {
  // The program's symbol table is read now, so a report later waits only for its own frames.
  (void)platform::lookup_symbol(reinterpret_cast<u64>(&name_frames), platform::SymbolDetail::name);
  for (;;) {
    if (!platform::wait_event(n->asked, 60'000)) continue;
    put_names(n);
    platform::signal_event(n->answered);
  }
}

size_t format_crash_report(const platform::Fault& fault, char* out, size_t cap, void** frames, int& count) {
  Writer w{out, cap};
  w.put("host exception {:08X} at {}", fault.code, fmt::ptr(reinterpret_cast<const void*>(fault.instruction)));
  if (fault.sender != 0) {
    w.put(", signal {} sent by process {}", fault.signal, fault.sender);
  } else if (fault.code == platform::fault_code::access_violation) {
    const char* kind = fault.write ? "write" : "read";
    const u64 base = reinterpret_cast<u64>(mem::guest_base);
    if (mem::guest_base && fault.address >= base && fault.address - base < mem::guest_window_size)
      w.put(", guest {} of unmapped address {:08X}", kind, u32(fault.address - base));
    else
      w.put(", {} of host address {:X}", kind, fault.address);
  }
  const int n = count = platform::capture_stack(frames, 24);
  const u64 exe = platform::executable_base();
  w.put("\nhost stack (exe+offset):");
  for (int i = 0; i < n; ++i) w.put(" {:X}", reinterpret_cast<u64>(frames[i]) - exe);
  w.put("\nfault rip exe+{:X}", fault.instruction - exe);
  if (const os::Thread* t = thread_of_current_fiber()) {
    w.put("\nguest thread \"{}\" ({:08X}) on core {}\n", std::string_view(t->name), t->guest_thread, t->last_core);
    w.backtrace(t->context);
  }
  return w.n;
}
}  // namespace

std::string thread_list() {
  std::vector<os::Thread*> threads;
  threads.reserve(256);
  std::string s(64 * 1024, '\0');
  s.resize(format_thread_list(s.data(), s.size(), threads, true));
  return s;
}

std::string crash_report(const platform::Fault& fault) {
  if (!is_fatal(fault.code)) return {};
  std::string r(16 * 1024, '\0');
  void* frames[24];
  int count = 0;
  r.resize(format_crash_report(fault, r.data(), r.size(), frames, count));
  return r;
}

namespace {
// One report at a time, once: a fault inside the report, or a second thread's fault or abort
// while one is built, must not hang. False when there is no report to build.
bool claim_report(const char* what, int code) {
  if (t_reporting) {
    write_raw(what);
    write_raw(" while reporting; ending\n");
    _exit(code);
  }
  t_reporting = true;
  if (g_reporting.exchange(true)) {
    // Another thread is reporting and will end the process; give it time, then end anyway.
    std::this_thread::sleep_for(std::chrono::seconds(10));
    _exit(code);
  }
  platform::begin_exit(code);
  if (!g_crash) {
    write_raw(what);
    write_raw(" before the crash report was set up; ending\n");
    _exit(code);
  }
  return true;
}

// Adds the frames' names (the first is the fault's own address when `first` is set) and writes
// the report, the guest threads and the fatal line; then ends the process with `code`.
[[noreturn]] void finish_report(size_t size, u64 first, void* const* frames, int count, int code) {
  if (FrameNames* n = g_names) {
    n->exe = platform::executable_base();
    int k = 0;
    if (first) n->addresses[k++] = first;
    for (int i = 0; i < count && k < 25; ++i) n->addresses[k++] = reinterpret_cast<u64>(frames[i]);
    n->count = k;
    n->first_is_fault = first != 0;
    // Inside a library's DllMain the naming thread would wait for the loader's lock this thread
    // holds: the names are looked up here, allocating as the naming thread would.
    bool named = false;
    if (platform::lookup_needs_this_thread()) {
      put_names(n);
      named = true;
    } else {
      platform::signal_event(n->asked);
      named = platform::wait_event(n->answered, kNamesWaitMs);
    }
    if (named) {
      const size_t room = sizeof g_crash->report - size;
      const size_t take = n->size < room ? n->size : room;
      for (size_t i = 0; i < take; ++i) g_crash->report[size + i] = n->text[i];
      size += take;
    }
  }
  const std::string_view report(g_crash->report, size);
  log::write_within_unallocated(3, {}, report, kLockWaitMs);
  const size_t listed = format_thread_list(g_crash->threads, sizeof g_crash->threads, g_crash->list, false);
  log::write_within_unallocated(1, {}, std::string_view(g_crash->threads, listed), kLockWaitMs);
  log::write_within_unallocated(3, "fatal", report, kLockWaitMs);
  platform::immediate_exit(code);
}

// abort() and std::terminate on Windows (the platform layer calls it on the aborting thread):
// the crash report's form, ending with abort's own status.
void abort_reporter(const char* what, void* const* frames, int count) {
  claim_report("abort", 3);
  Writer w{g_crash->report, sizeof g_crash->report};
  w.put("host abort: {}", what);
  const u64 exe = platform::executable_base();
  w.put("\nhost stack (exe+offset):");
  for (int i = 0; i < count && i < 24; ++i) w.put(" {:X}", reinterpret_cast<u64>(frames[i]) - exe);
  if (const os::Thread* t = thread_of_current_fiber()) {
    w.put("\nguest thread \"{}\" ({:08X}) on core {}\n", std::string_view(t->name), t->guest_thread, t->last_core);
    w.backtrace(t->context);
  }
  finish_report(w.n, 0, frames, count < 24 ? count : 24, 3);
}
}  // namespace

bool crash_handler(platform::Fault& fault) {
  if (!is_fatal(fault.code)) return false;
  claim_report("host exception", 1);
  void* frames[24];
  int count = 0;
  const size_t size = format_crash_report(fault, g_crash->report, sizeof g_crash->report, frames, count);
  finish_report(size, fault.instruction, frames, count, 1);
}

void set_stats_source(std::string (*source)()) { g_stats_source.store(source); }

std::string stats_text() {
  if (auto source = g_stats_source.load()) return source();
  return fmt::format("GPU: flips requested 0, frames {}, draw calls 0", frame_number());
}

u32 frame_number() { return g_finished_frames.load(std::memory_order_relaxed); }

std::string watchdog_report(s32 seconds) {
  const std::string threads = thread_list();
  return fmt::format("watchdog: {} s elapsed\n{}\n{}", seconds, stats_text(), threads);
}

void run_watchdog(s32 seconds) {
  if (seconds > 0) std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::seconds(seconds));
  log::write_within(1, {}, watchdog_report(seconds), kLockWaitMs);
  platform::immediate_exit(2);
}

void install() {
  if (!g_crash) {
    g_crash = new CrashBuffers;
    // Copying the thread table into a vector with room allocates nothing.
    g_crash->list.reserve(4096);
    // Makes the scheduler's tables now, not inside a fault.
    os::all_threads_within(kLockWaitMs, g_crash->list);
    auto* names = new FrameNames;
    try {
      std::thread(name_frames, names).detach();
      g_names = names;
    } catch (const std::system_error&) {
      // The report goes without names.
    }
  }
  platform::install_signal_stack();
  platform::add_fault_filter(&crash_handler, false);
  platform::report_aborts(&abort_reporter);
  if (auto v = platform::get_env("KS_MEMSCAN")) start_tool("memory scan", [&] { start_memscan(v->c_str()); });
  if (auto v = platform::get_env("KS_MEMDUMP")) start_tool("memory dump", [&] { start_memdump(v->c_str()); });
  if (auto v = platform::get_env("KS_POKE")) start_tool("poke", [&] { start_poke(v->c_str()); });
  if (auto v = platform::get_env("KS_MEMFIND")) start_tool("memory find", [&] { start_memfind(v->c_str()); });
  if (auto v = platform::get_env("KS_TRACE_IMPORTS")) dispatch::trace_imports = trace_flag_from(v->c_str());
  if (auto v = platform::get_env("KS_WATCH")) start_tool("memory watch", [&] { start_watch(v->c_str()); });
  if (auto v = platform::get_env("KS_TIMEOUT")) {
    const s32 seconds = std::atoi(v->c_str());
    try {
      std::thread([seconds] { run_watchdog(seconds); }).detach();
    } catch (const std::system_error& e) {
      // A run that relies on the watchdog would never end without it.
      log::fatal("Cannot start the watchdog: {}", e.what());
    }
  }
}
}  // namespace ks::debug
