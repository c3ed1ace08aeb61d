// GoogleTest starts a death test's child with CreateProcessA and, when that start fails, ends
// the whole test program with abort (status 3), its message lost in its own capture of standard
// error. Under a loaded Wine a start now and then fails inside Wine's own start-up with error
// 1359 (ERROR_INTERNAL_ERROR), before any of the child's code ran: the test programs are linked
// with --wrap for CreateProcessA (the call and its import pointer), and such a start is made
// again, up to twice, as the platform's own child start does; each start made again is said on standard error and, when
// the test command asks (KS_START_RETRY_LOG), written to its log.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {
// For the test of this retry: the first N starts fail as Wine's do (KS_TEST_FAILED_STARTS=N).
LONG g_failures_left = -1;

BOOL fail_as_wine_does() {
  if (g_failures_left < 0) {
    const char* v = std::getenv("KS_TEST_FAILED_STARTS");
    InterlockedCompareExchange(&g_failures_left, v ? std::atol(v) : 0, -1);
  }
  for (LONG left = g_failures_left; left > 0; left = g_failures_left)
    if (InterlockedCompareExchange(&g_failures_left, left - 1, left) == left) return TRUE;
  return FALSE;
}

// Standard error as the program started with it: GoogleTest captures it while a death test
// starts its child and drops what was captured when the test passes.
HANDLE own_error() {
  static const HANDLE error = [] {
    HANDLE h = GetStdHandle(STD_ERROR_HANDLE), copy = INVALID_HANDLE_VALUE;
    if (h && h != INVALID_HANDLE_VALUE)
      DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
    return copy;
  }();
  return error;
}
// Taken before main, so before any capture.
const HANDLE g_own_error = own_error();

void report_retry(const char* program) {
  const std::string line = std::string("death test: the system failed to start ") + (program ? program : "its child") +
                           " inside its own start-up (error 1359); started it again\n";
  DWORD written = 0;
  if (g_own_error != INVALID_HANDLE_VALUE) WriteFile(g_own_error, line.data(), DWORD(line.size()), &written, nullptr);
  const char* log = std::getenv("KS_START_RETRY_LOG");
  if (!log || !*log) return;
  const std::time_t now = std::time(nullptr);
  char when[32] = "";
  std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "(no test)";
  if (std::FILE* f = std::fopen(log, "ab")) {
    std::fprintf(f, "%s %s: %s", when, name.c_str(), line.c_str());
    std::fclose(f);
  }
}
}  // namespace

extern "C" {
BOOL WINAPI __real_CreateProcessA(LPCSTR, LPSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID,
                                  LPCSTR, LPSTARTUPINFOA, LPPROCESS_INFORMATION);

BOOL WINAPI __wrap_CreateProcessA(LPCSTR application, LPSTR command_line, LPSECURITY_ATTRIBUTES process_attributes,
                                  LPSECURITY_ATTRIBUTES thread_attributes, BOOL inherit_handles, DWORD flags,
                                  LPVOID environment, LPCSTR folder, LPSTARTUPINFOA startup,
                                  LPPROCESS_INFORMATION info) {
  for (int attempt = 0;; ++attempt) {
    BOOL started = FALSE;
    DWORD error = ERROR_INTERNAL_ERROR;
    if (!fail_as_wine_does()) {
      started = __real_CreateProcessA(application, command_line, process_attributes, thread_attributes,
                                      inherit_handles, flags, environment, folder, startup, info);
      error = started ? 0 : GetLastError();
    }
    if (started || error != ERROR_INTERNAL_ERROR || attempt == 2) {
      SetLastError(error);
      return started;
    }
    report_retry(application);
  }
}

decltype(&CreateProcessA) __wrap___imp_CreateProcessA = __wrap_CreateProcessA;
}
