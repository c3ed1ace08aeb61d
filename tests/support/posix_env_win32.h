// setenv and unsetenv for the runtime's Windows test programs (mingw has neither): the value
// reaches both the C runtime's copy of the environment and the process's, which the runtime
// reads, and an empty value stays set.
#pragma once
#include <windows.h>

#include <cstdlib>

inline int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && GetEnvironmentVariableA(name, nullptr, 0) != 0) return 0;
  if (*value) _putenv_s(name, value);
  return SetEnvironmentVariableA(name, value) ? 0 : -1;
}

inline int unsetenv(const char* name) {
  _putenv_s(name, "");
  return SetEnvironmentVariableA(name, nullptr) || GetLastError() == ERROR_ENVVAR_NOT_FOUND ? 0 : -1;
}
