// The platform layer's services through their portable headers; the Windows build runs the
// same cases under Wine.
#include <gtest/gtest.h>

#include <atomic>
#include <cfenv>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <xmmintrin.h>

#include "platform/committed_memory.h"
#include "platform/cpu_info.h"
#include "platform/dynamic_library.h"
#include "platform/env.h"
#include "platform/event.h"
#include "platform/fiber.h"
#include "platform/folders.h"
#include "platform/local_time.h"
#include "platform/os_version.h"
#include "platform/process.h"
#include "platform/system_error.h"
#include "platform/thread_name.h"
#include "platform/tick_count.h"
#include "platform/video_memory.h"
#include "platform/virtual_memory.h"
#include "support/child_process.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
namespace platform = ks::platform;

namespace {
// Sets the variable for this process, or removes it when `value` is null; an empty string is a
// value and is set. The name is widened character by character on Windows, so it has to be ASCII.
void set_env(const char* name, const char* value) {
#ifdef _WIN32
  const std::wstring n(name, name + std::strlen(name));
  if (!value) {
    SetEnvironmentVariableW(n.c_str(), nullptr);
    return;
  }
  // The value is UTF-8; the call takes UTF-16.
  const int len = MultiByteToWideChar(CP_UTF8, 0, value, -1, nullptr, 0);
  // Called with length -1, the conversion counts the terminating NUL as well: an empty value gives
  // 1, not 0. The NUL lands inside v, and c_str() is read up to it.
  std::wstring v(size_t(len), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, value, -1, v.data(), len);
  SetEnvironmentVariableW(n.c_str(), v.c_str());
#else
  if (value) setenv(name, value, 1);
  else unsetenv(name);
#endif
}

TEST(PlatformEnv, ValuesAreUtf8AndAnEmptyValueIsSet) {
  set_env("KS_PLATFORM_TEST_VALUE", "Zoë ゲーム");
  EXPECT_EQ(platform::get_env("KS_PLATFORM_TEST_VALUE"), std::optional<std::string>("Zoë ゲーム"));
  EXPECT_TRUE(platform::has_env("KS_PLATFORM_TEST_VALUE"));
  set_env("KS_PLATFORM_TEST_VALUE", "");
  // Windows reports length 0 both for an empty value and for a missing variable, so get_env has to
  // tell the two apart by more than the length.
  EXPECT_EQ(platform::get_env("KS_PLATFORM_TEST_VALUE"), std::optional<std::string>(""));
  set_env("KS_PLATFORM_TEST_VALUE", nullptr);
  EXPECT_EQ(platform::get_env("KS_PLATFORM_TEST_VALUE"), std::nullopt);
  EXPECT_FALSE(platform::has_env("KS_PLATFORM_TEST_VALUE"));
}

TEST(PlatformEvent, ASignalWithoutWaiterStaysUntilOneWaitTakesIt) {
  platform::Event* e = platform::create_auto_reset_event();
  ASSERT_NE(e, nullptr);
  // A timeout of 0 only polls: a new event is not signalled, and the call returns at once.
  EXPECT_FALSE(platform::wait_event(e, 0));
  platform::signal_event(e);
  platform::signal_event(e);  // signals do not count up
  EXPECT_TRUE(platform::wait_event(e, 0));
  EXPECT_FALSE(platform::wait_event(e, 0));
  // A waiter on another thread is released by the signal.
  std::atomic<bool> released{false};
  // Either order works. If the signal comes before this thread waits, it stays pending and the
  // wait takes it.
  std::thread waiter([&] { released = platform::wait_event(e, 0xFFFFFFFFu); });
  platform::signal_event(e);
  waiter.join();
  EXPECT_TRUE(released);
  platform::destroy_event(e);
}

// Shared by the test and its fiber. Both run on one thread and alternate, so the plain fields need
// no lock.
struct FiberState {
  platform::Fiber* main = nullptr;
  platform::Fiber* self = nullptr;
  int steps = 0;
  // The rounding mode the fiber found after it was last resumed.
  unsigned rounding_seen = 0;
};

// Does one round for each switch into it and never returns. The state lives on the test's stack
// and has to outlast the fiber.
void fiber_body(void* p) {
  auto* s = static_cast<FiberState*>(p);
  // Set once, before the loop. The later rounds still see this mode only if each switch brings it
  // back for the fiber.
  _MM_SET_ROUNDING_MODE(_MM_ROUND_DOWN);
  for (;;) {
    ++s->steps;
    s->rounding_seen = _MM_GET_ROUNDING_MODE();
    // The first argument is the fiber that is running, the second the one to go on with. The next
    // switch into this fiber continues right after this call.
    platform::switch_fiber(s->self, s->main);
  }
}

TEST(PlatformFiber, SwitchesBothWaysAndEachKeepsItsRoundingMode) {
  FiberState s;
  // A thread has to be a fiber itself before it can switch to another one and be returned to.
  s.main = platform::convert_thread_to_fiber();
  ASSERT_NE(s.main, nullptr);
  // Creating does not run the body; it starts with the first switch, when s.self is already filled
  // in.
  s.self = platform::create_fiber(64 * 1024, 1024 * 1024, fiber_body, &s);
  ASSERT_NE(s.self, nullptr) << platform::last_error();
  const unsigned before = _MM_GET_ROUNDING_MODE();
  for (int i = 1; i <= 3; ++i) {
    // Returns when the fiber switches back. In round 2 the fiber resumes inside its loop and
    // raises steps from 1 to 2.
    platform::switch_fiber(s.main, s.self);
    EXPECT_EQ(s.steps, i);
    EXPECT_EQ(s.rounding_seen, unsigned(_MM_ROUND_DOWN));
    EXPECT_EQ(_MM_GET_ROUNDING_MODE(), before);
  }
  // The body never returns, so the fiber is deleted while it is suspended in its switch.
  platform::delete_fiber(s.self);
  platform::delete_fiber(s.main);
}

#ifndef _WIN32
// The POSIX switch is the project's own: what the ABI keeps across a call must survive a
// switch, whatever the other fiber did to it meanwhile.
struct SwitchState {
  platform::Fiber* back = nullptr;  // where the fiber returns to
  platform::Fiber* self = nullptr;
  // One slot for each round, indexed by `rounds`. There are two, so the fiber may be entered at
  // most twice.
  long ran_on[2] = {};  // kernel thread ids
  int rounds = 0;
  char text[32] = {};
  unsigned short control_word = 0;
};

// The asm is volatile so that each call really reads the register; otherwise a value from before a
// switch could be used again after it.
unsigned short x87_control_word() {
  unsigned short cw;
  asm volatile("fnstcw %0" : "=m"(cw));
  return cw;
}
void set_x87_control_word(unsigned short cw) { asm volatile("fldcw %0" : : "m"(cw)); }

void clobbering_body(void* p) {
  auto* s = static_cast<SwitchState*>(p);
  // Doubles through varargs: glibc stores them with aligned moves, so a misaligned first
  // frame faults here.
  std::snprintf(s->text, sizeof s->text, "%.2f", 2.5);
  // Flips bits 10 and 11: the usual 0x037F becomes 0x0F7F, from rounding to nearest to cutting
  // off. The test compares with its own word, so a new fiber has to start with its creator's.
  set_x87_control_word(static_cast<unsigned short>(x87_control_word() ^ 0x0C00));  // rounding field
  const int on_this_stack = 41;
  for (;;) {
    // Not std::this_thread::get_id(): pthread_self is declared const, so the compiler may keep
    // the first answer across the switch.
    s->ran_on[s->rounds] = syscall(SYS_gettid);
    // Adds 41 - 40 = 1, after the slot for this round has been written.
    s->rounds += on_this_stack - 40;
    s->control_word = x87_control_word();
    // Overwrites the registers that a called function must preserve on x86-64, except the stack
    // and frame pointers. The clobber list makes the compiler keep nothing of its own there, so
    // after the switch the test gets its values back only if the switch restored them.
    asm volatile("mov $0x1111, %%rbx\n\tmov $0x2222, %%r12\n\tmov $0x3333, %%r13\n\t"
                 "mov $0x4444, %%r14\n\tmov $0x5555, %%r15"
                 :
                 :
                 : "rbx", "r12", "r13", "r14", "r15");
    platform::switch_fiber(s->self, s->back);
  }
}

TEST(PlatformFiber, CalleeSavedStateSurvivesAndTheFiberResumesOnAnotherThread) {
  SwitchState s;
  s.back = platform::convert_thread_to_fiber();
  s.self = platform::create_fiber(64 * 1024, 256 * 1024, clobbering_body, &s);
  ASSERT_NE(s.self, nullptr) << platform::last_error();
  const unsigned short own_cw = x87_control_word();
  // Volatile, so the products below cannot be worked out at compile time. They are real values
  // that have to live through the switch, in registers or on the stack.
  volatile u64 seed = 3;
  const u64 a = seed * 7, b = seed * 11, c = seed * 13, d = seed * 17, e = seed * 19, f = seed * 23;
  platform::switch_fiber(s.back, s.self);
  // With seed 3 both sides are 3 * 369 = 1107. The different weights also reveal two values that
  // changed places.
  EXPECT_EQ(a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f, 3u * (7 + 22 + 39 + 68 + 95 + 138));
  EXPECT_EQ(std::string(s.text), "2.50");
  EXPECT_EQ(x87_control_word(), own_cw);
  EXPECT_EQ(s.control_word, own_cw ^ 0x0C00);
  // The other thread overwrites s.back, so the first one is kept here for the deletion at the end.
  platform::Fiber* first_back = s.back;

  std::thread other([&s] {
    // The fiber reads s.back anew at each switch. Set before the fiber is resumed, it makes the
    // fiber return to this thread and not to the one that created it.
    s.back = platform::convert_thread_to_fiber();
    platform::switch_fiber(s.back, s.self);
    platform::delete_fiber(s.back);
  });
  other.join();
  // One round ran on the test's thread and one on the other. The join above makes the results
  // readable here.
  EXPECT_EQ(s.rounds, 2);
  EXPECT_EQ(s.ran_on[0], syscall(SYS_gettid));
  EXPECT_NE(s.ran_on[1], s.ran_on[0]);
  platform::delete_fiber(s.self);
  platform::delete_fiber(first_back);
}
#endif

TEST(PlatformVirtualMemory, ReservedSpaceIsUsableOnlyWhereCommitted) {
  const u64 page = platform::page_size();
  ASSERT_GE(page, 4096u);
  // A power of two shares no bit with the number below it: 4096 & 4095 is 0.
  EXPECT_EQ(page & (page - 1), 0u);
  auto* base = static_cast<u8*>(platform::reserve_address_space(64ull << 20));
  ASSERT_NE(base, nullptr);
  // Reserved space cannot be touched until it is committed. The two pages lie in the middle, at 32
  // MiB, so the commit has to work away from the start of the reservation.
  ASSERT_TRUE(platform::commit_memory(base + (32ull << 20), 2 * page));
  u8* p = base + (32ull << 20);
  p[0] = 0x5A;
  // The last byte of the range, offset 8191 with pages of 4096 bytes; with p[0] it shows that both
  // pages are usable.
  p[2 * page - 1] = 0xA5;
  EXPECT_EQ(p[0], 0x5A);
  EXPECT_EQ(p[2 * page - 1], 0xA5);
  // Committing again keeps the contents.
  ASSERT_TRUE(platform::commit_memory(p, page));
  EXPECT_EQ(p[0], 0x5A);
}

TEST(PlatformDynamicLibrary, MissingLibraryFailsWithTheLoadersWordsAndSymbolsResolve) {
  // A failed open carries a null handle, a nonzero code and a text, and the checks ask for all
  // three.
  const auto missing = platform::open_library(fs::path("no_such_library_ks.dll"));
  EXPECT_EQ(missing.handle, nullptr);
  EXPECT_NE(missing.error, 0);
  EXPECT_FALSE(missing.message.empty());
#ifdef _WIN32
  const fs::path system_library = "kernel32.dll";
  // A library and a function that are present on any such system, so a failure here is the loader
  // wrapper's own.
  const char* symbol = "GetTickCount";
#else
  const fs::path system_library = "libc.so.6";
  const char* symbol = "strlen";
#endif
  const auto lib = platform::open_library(system_library);
  ASSERT_NE(lib.handle, nullptr) << lib.message;
  EXPECT_NE(platform::find_symbol(lib.handle, symbol), nullptr);
  EXPECT_EQ(platform::find_symbol(lib.handle, "no_such_symbol_ks"), nullptr);
  platform::close_library(lib.handle);
}

TEST(PlatformThreadName, TheNameReachesTheSystem) {
  std::string seen;
  // Runs on a thread of its own, so the name and the lowered priority end with it and do not stay
  // on the test's thread.
  std::thread([&] {
    platform::set_current_thread_name("ks worker");
#ifdef _WIN32
    using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    // Looked up at run time because older Windows versions do not export the function.
    const auto get = reinterpret_cast<GetDescription>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    PWSTR text = nullptr;
    if (get && SUCCEEDED(get(GetCurrentThread(), &text)) && text) {
      for (PWSTR c = text; *c; ++c) seen.push_back(char(*c));
      // The system allocated the text and the caller has to free it. The loop above narrows each
      // character, which loses nothing for an ASCII name.
      LocalFree(text);
    }
#else
    // Linux keeps at most 15 characters and a NUL for a thread's name; the 9 of "ks worker" fit
    // whole.
    char buf[16] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    seen = buf;
#endif
    platform::lower_current_thread_priority();
  }).join();
  EXPECT_EQ(seen, "ks worker");
}

TEST(PlatformSystemError, KnownCodesHaveOneLineOfText) {
  // 2 is "file not found" both as errno and as a Windows error.
  const std::string text = platform::system_error_message(2);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  // Windows ends its message texts with a carriage return and a line feed, and both have to be cut
  // off.
  EXPECT_NE(text.back(), '\r');
  // A code without a text gives an empty string. The C library would answer with words such as
  // "Unknown error", which must not come through.
  EXPECT_EQ(platform::system_error_message(0x7A5E1234), "");
}

TEST(PlatformFolders, KnownFoldersAreAbsoluteAndDistinct) {
  const fs::path roaming = platform::roaming_app_data_folder(), local = platform::local_app_data_folder();
  // Skips only if both are missing. If just one is empty the test goes on and fails, because an
  // empty path is not absolute.
  if (roaming.empty() && local.empty()) GTEST_SKIP() << "the system names no home folder here";
  EXPECT_TRUE(roaming.is_absolute()) << roaming;
  EXPECT_TRUE(local.is_absolute()) << local;
  EXPECT_NE(roaming, local);
  EXPECT_TRUE(platform::home_folder().is_absolute());
  EXPECT_TRUE(platform::pictures_folder().is_absolute());
}

TEST(PlatformCpu, CountsAndTimesAreThere) {
  const u32 threads = platform::hardware_thread_count();
  EXPECT_GE(threads, 1u);
  std::vector<platform::ProcessorTimes> cpus;
  ASSERT_TRUE(platform::sample_processor_times(cpus));
  // The system lists every processor; Wine counts a process's threads from its affinity, so a
  // process kept to some processors sees fewer (the callers take the smaller of the counts).
  EXPECT_LE(threads, cpus.size());
  EXPECT_GE(platform::query_physical_cores(), 1u);
  // Several hardware threads can share a core but not the reverse, so the listed processors are
  // the upper bound.
  EXPECT_LE(platform::query_physical_cores(), cpus.size());
  // Idle time is counted within kernel time, so busy time is found by subtracting it; a larger
  // idle figure would take that below zero.
  for (const auto& c : cpus) EXPECT_GE(c.kernel_including_idle, c.idle);
  const auto times = platform::sample_process_times();
  ASSERT_TRUE(times.ok);
  // After 2020-01-01 as a file time (100 ns units since 1601).
  EXPECT_GT(times.now, 132223104000000000ull);
  EXPECT_GT(platform::process_working_set(), 0u);
  EXPECT_GT(platform::committed_memory_bytes(), 0u);
  // Leaf 0 returns the highest basic leaf in eax; at least 1 means that the leaf with the feature
  // bits can be read.
  const auto leaf0 = platform::cpuid(0, 0);
  EXPECT_GE(leaf0.eax, 1u);
}

TEST(PlatformSystem, VersionClockAndOwnPath) {
  const auto version = platform::os_version();
  ASSERT_TRUE(version.has_value());
#ifdef _WIN32
  EXPECT_GE(version->major, 6u);
#else
  EXPECT_GE(version->major, 3u);
#endif
  const u32 a = platform::tick_count_ms(), b = platform::tick_count_ms();
  // The unsigned difference stays right when the counter wraps: from 0xFFFFFFFE to 3 it is 5.
  EXPECT_LE(u32(b - a), 1000u);
  // Local wall time is within a day of UTC.
  const s64 now = 1'800'000'000;
  // Time zones lie less than a day from UTC, so the check holds wherever the test runs.
  EXPECT_LE(std::llabs(platform::local_wall_seconds(now) - now), 86400);
  const fs::path exe = platform::executable_path();
  // Compares the files and not the text, since the same program may be named by two different
  // paths.
  EXPECT_TRUE(fs::equivalent(exe, ks::test::self_executable())) << exe;
}
// A device that no adapter has: no figures, and no failure beyond that.
TEST(PlatformVideoMemory, AnUnknownDeviceHasNoAdapterAndNoFigures) {
  const u8 luid[8] = {0xFE, 0xED, 0xFA, 0xCE, 0x7F, 0xFF, 0xFF, 0x7F};
  std::unique_ptr<platform::VideoMemoryAdapter> adapter;
  try {
    // An exception means that the service itself is out of reach, which skips the test. A device
    // that is merely unknown has to give an object without an adapter.
    adapter = platform::open_video_memory_adapter(luid);
  } catch (const std::runtime_error& e) {
    GTEST_SKIP() << "this system's adapter service cannot be reached: " << e.what();
  }
  ASSERT_NE(adapter, nullptr);
  EXPECT_FALSE(adapter->has_adapter());
  // Both start at 1, so the zeros checked below can come only from the query, which has to clear
  // them even though it returns false.
  u64 usage = 1, budget = 1;
  EXPECT_FALSE(adapter->query(usage, budget));
  EXPECT_EQ(usage, 0u);
  EXPECT_EQ(budget, 0u);
}
}  // namespace
