/*
 * Loads libraries with LoadLibraryExW and reports a failure as the system's error number with its
 * text.
 */
#include <windows.h>

#include "platform/dynamic_library.h"
#include "platform/system_error.h"

namespace ks::platform {
LibraryOpenResult open_library(const std::filesystem::path& path) {
  LibraryOpenResult r;
  // No error box of the system's for a library that is missing or damaged.
  const UINT old_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // With this flag the search for the library's own dependencies begins in the library's folder,
  // not the program's.
  r.handle = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  // Read before the error mode is restored, as a later call may change the thread's last error.
  const DWORD error = GetLastError();
  SetErrorMode(old_mode);
  if (!r.handle) {
    r.error = error ? int(error) : int(ERROR_BAD_EXE_FORMAT);
    r.message = system_error_message(r.error);
  }
  return r;
}

void* find_symbol(void* handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

void close_library(void* handle) {
  if (handle) FreeLibrary(static_cast<HMODULE>(handle));
}
}  // namespace ks::platform
