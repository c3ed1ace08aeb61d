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
#include "core/os/thread.h"
#include "devtools/memory_tools.h"
#include "devtools/watch.h"
#include "latte/frame_counter.h"
#include "platform/env.h"
#include "platform/fault_handler.h"
#include "platform/process.h"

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

std::string thread_list() {
  std::vector<os::Thread*> threads;
  if (!os::all_threads_within(kLockWaitMs, threads)) return "guest threads: (scheduler busy; not listed)\n";
  std::string s = "guest threads:\n";
  for (const os::Thread* t : threads)
    fmt::format_to(std::back_inserter(s), "- \"{}\" {:08X} {} prio {} affinity {:X} core {}\n{}\n", t->name,
                   t->guest_thread, state_name(static_cast<u8>(t->state)), t->priority, t->affinity & 0xFF,
                   t->last_core, guest_backtrace(t->context));
  return s;
}

std::string crash_report(const platform::Fault& fault) {
  if (!is_fatal(fault.code)) return {};
  std::string r = fmt::format("host exception {:08X} at {}", fault.code,
                              fmt::ptr(reinterpret_cast<const void*>(fault.instruction)));
  if (fault.code == platform::fault_code::access_violation) {
    const char* kind = fault.write ? "write" : "read";
    const u64 base = reinterpret_cast<u64>(mem::guest_base);
    if (mem::guest_base && fault.address >= base && fault.address - base < mem::guest_window_size)
      fmt::format_to(std::back_inserter(r), ", guest {} of unmapped address {:08X}", kind, u32(fault.address - base));
    else
      fmt::format_to(std::back_inserter(r), ", {} of host address {:X}", kind, fault.address);
  }
  void* frames[24];
  const int n = platform::capture_stack(frames, 24);
  const u64 exe = platform::executable_base();
  r += "\nhost stack (exe+offset):";
  for (int i = 0; i < n; ++i) fmt::format_to(std::back_inserter(r), " {:X}", reinterpret_cast<u64>(frames[i]) - exe);
  fmt::format_to(std::back_inserter(r), "\nfault rip exe+{:X}", fault.instruction - exe);
  if (const os::Thread* t = thread_of_current_fiber())
    fmt::format_to(std::back_inserter(r), "\nguest thread \"{}\" ({:08X}) on core {}\n{}", t->name, t->guest_thread,
                   t->last_core, guest_backtrace(t->context));
  return r;
}

bool crash_handler(platform::Fault& fault) {
  if (!is_fatal(fault.code)) return false;
  if (t_reporting) {
    write_raw("host exception while reporting a host exception; ending\n");
    _exit(1);
  }
  t_reporting = true;
  if (g_reporting.exchange(true)) {
    // Another thread is reporting and will end the process; give it time, then end anyway.
    std::this_thread::sleep_for(std::chrono::seconds(10));
    _exit(1);
  }
  const std::string report = crash_report(fault);
  log::write_within(3, {}, report, kLockWaitMs);
  log::write_within(1, {}, thread_list(), kLockWaitMs);
  log::write_within(3, "fatal", report, kLockWaitMs);
  platform::immediate_exit(1);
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
  platform::install_signal_stack();
  platform::add_fault_filter(&crash_handler, false);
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
