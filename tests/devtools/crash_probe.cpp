// One fault case per run, with the developer tools installed as at start-up; the tests read
// the report from standard error and the exit code.
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/guest_memory.h"
#include "core/os/scheduler.h"
#include "devtools/debug.h"
#include "devtools/watch.h"
#include "platform/dynamic_library.h"
#include "platform/fiber.h"

namespace {
volatile int g_sink = 0;
// Set, every C++ allocation blocks for ever, as it would behind an allocator lock that the
// faulting thread holds: a crash report that allocates then hangs.
std::atomic<bool> g_stuck_allocator{false};

// The division by zero is the case under test, not a fault of the probe.
__attribute__((noinline, no_sanitize("integer-divide-by-zero"))) int divide(int a, int b) { return a / b; }

[[gnu::noinline]] int deep(int n) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(n);
  return n > 0 ? deep(n + 1) + frame[0] : 0;  // never ends: grows until the guard page
}

#ifdef _WIN32
void pause() { std::this_thread::sleep_for(std::chrono::seconds(1)); }
#endif

[[gnu::noinline]] void abort_on_purpose() { std::abort(); }
[[gnu::noinline]] void throw_on_purpose() { throw std::runtime_error("escaped on purpose"); }
[[gnu::noinline]] void escape_on_purpose() noexcept { throw_on_purpose(); }

ks::platform::Fiber* g_main_fiber = nullptr;
void overflow_start(void*) { g_sink = deep(1); }
}  // namespace

void* operator new(std::size_t size) {
  while (g_stuck_allocator.load()) pause();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

int main(int argc, char** argv) {
  if (argc < 2) return 64;
  const std::string what = argv[1];
  ks::mem::reserve_guest_memory();
  if (what == "no_threads") {
#if defined(_WIN32)
    return 78;  // Windows has no limit of a process's address space to set
#elif defined(__SANITIZE_ADDRESS__)
    return 77;  // AddressSanitizer's own mappings need the address space this takes away
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return 77;
#endif
#endif
#ifndef _WIN32
    // Room for small allocations only: a new thread's stack cannot be mapped, so every tool
    // thread fails to start.
    long pages = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (2u << 20);
    const rlimit r{limit, limit};
    if (pages == 0 || setrlimit(RLIMIT_AS, &r) != 0) return 65;
#endif
  }
  ks::debug::install();
  if (what == "guest_write") {
    *reinterpret_cast<volatile unsigned char*>(ks::mem::guest_base + 0x10) = 1;
  } else if (what == "host_read") {
    volatile unsigned char* volatile host = reinterpret_cast<unsigned char*>(uintptr_t{0x40});
    g_sink = *host;
  } else if (what == "ud2") {
    __builtin_trap();
  } else if (what == "divide") {
    volatile int a = 7, b = 0;
    g_sink = divide(a, b);
  } else if (what == "stuck_allocator") {
    g_stuck_allocator = true;
    volatile unsigned char* volatile host = reinterpret_cast<unsigned char*>(uintptr_t{0x40});
    g_sink = *host;
  } else if (what == "no_threads") {
    std::printf("went on\n");
    return 0;
  } else if (what == "scheduler_busy") {
    // Another thread holds the scheduler lock for ever: the report must not wait for it.
    std::atomic<bool> held{false};
    std::thread([&held] {
      ks::os::sched_lock();
      held = true;
      for (;;) pause();
    }).detach();
    while (!held.load()) std::this_thread::yield();
    volatile unsigned char* volatile host = reinterpret_cast<unsigned char*>(uintptr_t{0x40});
    g_sink = *host;
  } else if (what == "two_faults") {
    // Two threads fault at about the same time: one report, whichever comes first.
    std::atomic<bool> go{false};
    std::thread([&go] {
      while (!go.load()) std::this_thread::yield();
      volatile unsigned char* volatile host = reinterpret_cast<unsigned char*>(uintptr_t{0x80});
      g_sink = *host;
    }).detach();
    go = true;
    volatile unsigned char* volatile host = reinterpret_cast<unsigned char*>(uintptr_t{0x40});
    g_sink = *host;
  } else if (what == "wait_for_signal") {
    // Another process sends the fault signal once this line shows.
    std::fprintf(stderr, "waiting for a signal\n");
    for (;;) pause();
  } else if (what == "fiber_overflow") {
    g_main_fiber = ks::platform::convert_thread_to_fiber();
    ks::platform::Fiber* f = ks::platform::create_fiber(0, 256 * 1024, overflow_start, nullptr);
    ks::platform::switch_fiber(g_main_fiber, f);
  } else if (what == "abort") {
    abort_on_purpose();
  } else if (what == "terminate") {
    escape_on_purpose();
  } else if (what == "caught") {
    try {
      throw std::runtime_error("thrown on purpose");
    } catch (const std::exception& e) {
      std::printf("caught: %s\n", e.what());
      return 0;
    }
  } else if (what == "watch") {
    // KS_WATCH names 10000100; a plain host thread writes it twice and reads it once.
    // The address is published before the page is guarded: wait for the guard.
    while (!ks::debug::watch_armed()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto* word = reinterpret_cast<volatile unsigned*>(ks::mem::guest_base + 0x10000100);
    *word = __builtin_bswap32(0x44332211);  // one store of the big-endian value
    *word = __builtin_bswap32(0x44332211);
    g_sink = static_cast<int>(word[1]);
    std::printf("watched word written\n");
    return 0;
  } else if (what == "library_fault" && argc > 2) {
    // A fault inside a library loaded at run time, as a mod's plug-in is.
    const auto library = ks::platform::open_library(argv[2]);
    auto* fault = library.handle ? reinterpret_cast<int (*)(int)>(
                                       ks::platform::find_symbol(library.handle, "crash_probe_library_fault"))
                                 : nullptr;
    if (!fault) {
      std::fprintf(stderr, "cannot load %s: %s\n", argv[2], library.message.c_str());
      return 65;
    }
    g_sink = fault(1);
  } else if (what == "idle") {
    // Waits for the watchdog.
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  return 0;
}
