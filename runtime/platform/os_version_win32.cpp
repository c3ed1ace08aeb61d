#include <windows.h>

#include "platform/os_version.h"

namespace ks::platform {
// RtlGetVersion tells the truth where GetVersionEx answers what the program's manifest says.
std::optional<OsVersion> os_version() {
  using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  const auto get = reinterpret_cast<GetVersion>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  if (!get) return std::nullopt;
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (get(&info) != 0) return std::nullopt;
  return OsVersion{u32(info.dwMajorVersion), u32(info.dwMinorVersion)};
}
}  // namespace ks::platform
