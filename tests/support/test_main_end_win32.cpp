#include <windows.h>
// _cexit after windows.h
#include <process.h>

#include <cstdio>
#include <cstdlib>

#include "platform/abort_report.h"
#include "test_main_end.h"

namespace ks::test {
void begin_test_program() { platform::report_aborts(); }

// Returning from main would end in ExitProcess, which runs every DLL's detach step (and, under
// Wine, the host libraries' exit handlers: the GL and Vulkan drivers') after the other threads
// were stopped wherever they were, locks held: a program whose cases all passed could then
// never end. _cexit runs the program's own exit handlers and static destructors (the tests'
// folders go there) and flushes its streams; TerminateProcess then skips the detach steps, as
// the runtime's own end does.
int end_test_program(int status) {
  _cexit();
  std::fflush(nullptr);
  TerminateProcess(GetCurrentProcess(), UINT(status));
  std::_Exit(status);
}
}  // namespace ks::test
