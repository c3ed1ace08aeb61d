#include <windows.h>
// after windows.h
#include <cxxabi.h>

#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <typeinfo>

#include "platform/abort_report.h"
#include "platform/fault_handler.h"
#include "platform/process.h"
#include "platform/symbols.h"

namespace ks::platform {
namespace {
constexpr int kMaxFrames = 48;
constexpr DWORD kNamesWaitMs = 5000;

std::atomic<AbortReporter> g_reporter{nullptr};
std::atomic<bool> g_installed{false};
HANDLE g_error = INVALID_HANDLE_VALUE;  // standard error as it was at the first call
std::atomic<bool> g_reporting{false};
thread_local bool t_reporting = false;

struct Text {
  char data[16 * 1024];
  size_t n = 0;
  void add(const char* format, ...) {
    if (n >= sizeof data) return;
    va_list args;
    va_start(args, format);
    const int w = std::vsnprintf(data + n, sizeof data - n, format, args);
    va_end(args);
    if (w > 0) n = n + size_t(w) < sizeof data ? n + size_t(w) : sizeof data - 1;
  }
};

void write_error(const char* text, size_t n) {
  HANDLE h = g_error != INVALID_HANDLE_VALUE ? g_error : GetStdHandle(STD_ERROR_HANDLE);
  DWORD written = 0;
  if (h && h != INVALID_HANDLE_VALUE) WriteFile(h, text, DWORD(n), &written, nullptr);
}

// The frames' functions, looked up on a thread of their own: a lookup allocates and takes the
// symbol reader's lock, which the aborting thread may hold, so the report waits only so long.
struct Names {
  void* frames[kMaxFrames];
  int count = 0;
  std::string names[kMaxFrames];
};

DWORD WINAPI name_frames(void* p) {
  auto* names = static_cast<Names*>(p);
  for (int i = 0; i < names->count; ++i) {
    // A return address lies after its call, possibly past the calling function's end.
    const u64 at = reinterpret_cast<u64>(names->frames[i]) - 1;
    names->names[i] = lookup_symbol(at, SymbolDetail::name).name;
  }
  return 0;
}

void module_of(const void* address, char* name, size_t cap, u64& base) {
  HMODULE module = nullptr;
  base = 0;
  std::snprintf(name, cap, "?");
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCSTR>(address), &module))
    return;
  base = reinterpret_cast<u64>(module);
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(module, path, sizeof path);
  if (n == 0 || n >= sizeof path) return;
  const char* file = path;
  for (const char* c = path; *c; ++c)
    if (*c == '\\' || *c == '/') file = c + 1;
  std::snprintf(name, cap, "%s", file);
}

[[noreturn]] void report(const char* what) {
  if (t_reporting) {
    static const char again[] = "abort while reporting an abort; ending\n";
    write_error(again, sizeof again - 1);
    end_process_now(3);
  }
  t_reporting = true;
  if (g_reporting.exchange(true)) {
    // Another thread reports and ends the process; give it time, then end anyway.
    Sleep(10000);
    end_process_now(3);
  }
  begin_exit(3);
  static Names names;
  names.count = capture_stack(names.frames, kMaxFrames);
  // Past the thread's first frame the walk can read stray words; a null one ends it.
  for (int i = 0; i < names.count; ++i)
    if (!names.frames[i]) names.count = i;
  if (AbortReporter reporter = g_reporter.load()) reporter(what, names.frames, names.count);

  static Text text;
  text.add("abort: %s (thread %lu)\n", what, GetCurrentThreadId());
  bool named = false;
  if (lookup_needs_this_thread()) {
    // Inside a library's DllMain: a thread of its own would not start until the loader's lock,
    // which this thread holds, is let go.
    name_frames(&names);
    named = true;
  } else if (HANDLE thread = CreateThread(nullptr, 0, name_frames, &names, 0, nullptr)) {
    named = WaitForSingleObject(thread, kNamesWaitMs) == WAIT_OBJECT_0;
    // Left running when it did not answer: the process ends below.
    if (named) CloseHandle(thread);
  }
  text.add("stack (module+offset):\n");
  for (int i = 0; i < names.count; ++i) {
    char module[MAX_PATH];
    u64 base = 0;
    module_of(names.frames[i], module, sizeof module, base);
    text.add("  %s+%llX", module, static_cast<unsigned long long>(reinterpret_cast<u64>(names.frames[i]) - base));
    if (named && !names.names[i].empty()) text.add(" %s", names.names[i].c_str());
    text.add("\n");
  }
  if (!named) text.add("  (the functions' names were not found within %lu ms)\n", kNamesWaitMs);
  write_error(text.data, text.n);
  immediate_exit(3);
}

void on_abort_signal(int) { report("abort() was called"); }

void on_terminate() {
  static char what[1024];
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (!type) {
    std::snprintf(what, sizeof what,
                  "std::terminate was called without an exception in flight (a joinable std::thread "
                  "destroyed, a pure virtual call, a rethrow with none)");
    report(what);
  }
  // A type's name is mangled without the "_Z" of a function's.
  int status = 0;
  char* readable = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
  const std::string name = status == 0 && readable ? readable : type->name();
  std::free(readable);
  try {
    throw;
  } catch (const std::exception& e) {
    std::snprintf(what, sizeof what, "std::terminate: an exception escaped: %s: %s", name.c_str(), e.what());
  } catch (...) {
    std::snprintf(what, sizeof what, "std::terminate: an exception escaped: %s", name.c_str());
  }
  report(what);
}
}  // namespace

void report_aborts(AbortReporter reporter) {
  g_reporter.store(reporter);
  if (g_installed.exchange(true)) return;
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error && error != INVALID_HANDLE_VALUE &&
      !DuplicateHandle(GetCurrentProcess(), error, GetCurrentProcess(), &g_error, 0, FALSE, DUPLICATE_SAME_ACCESS))
    g_error = INVALID_HANDLE_VALUE;
  // The C library's own words for abort and a failed assert go to standard error, never to a
  // message box that a window program would otherwise wait on before the report.
  _set_error_mode(_OUT_TO_STDERR);
  std::signal(SIGABRT, on_abort_signal);
#ifdef SIGABRT_COMPAT
  std::signal(SIGABRT_COMPAT, on_abort_signal);
#endif
  std::set_terminate(on_terminate);
}
}  // namespace ks::platform
