/*
 * Names the calling thread and lowers its priority through Win32; the naming function is looked up
 * at run time, so the program does not need it in order to load.
 */
#include <windows.h>

#include "platform/thread_name.h"
#include "platform/win32_text.h"

namespace ks::platform {
namespace {
using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
}  // namespace

// SetThreadDescription exists from Windows 10 1607; older systems keep their threads unnamed.
void set_current_thread_name(const char* utf8_name) {
  if (!utf8_name) return;
  // Looked up once, on the first call with a name.
  static const auto set = reinterpret_cast<SetDescription>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (set) set(GetCurrentThread(), to_utf16(utf8_name).c_str());
}

void lower_current_thread_priority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL); }
}  // namespace ks::platform
