/*
 * Reads and removes variables through the wide Win32 calls, converting text at the boundary.
 */
#include <windows.h>

#include "platform/env.h"
#include "platform/win32_text.h"

namespace ks::platform {
std::optional<std::string> get_env(const char* name) {
  const std::wstring key = to_utf16(name);
  // An empty value may leave the last error untouched, so an old "not found" must not remain
  // there.
  SetLastError(0);
  DWORD n = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
  if (n == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(n, L'\0');
  // The sizing call counted the terminator, this one does not: "abc" gives 4, then 3, and the
  // resize drops the extra character.
  n = GetEnvironmentVariableW(key.c_str(), value.data(), n);
  value.resize(n);
  return to_utf8(value);
}

bool has_env(const char* name) { return get_env(name).has_value(); }

void unset_env(const char* name) { SetEnvironmentVariableW(to_utf16(name).c_str(), nullptr); }
}  // namespace ks::platform
