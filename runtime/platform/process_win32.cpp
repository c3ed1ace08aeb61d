#include <windows.h>
// tlhelp32 after windows.h
#include <tlhelp32.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/process.h"
#include "platform/utf8_path.h"
#include "platform/win32_text.h"

namespace ks::platform {
namespace {
std::filesystem::path module_path(HANDLE process) {
  std::wstring buf(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 8; ++attempt) {
    DWORD n = DWORD(buf.size());
    if (!QueryFullProcessImageNameW(process, 0, buf.data(), &n)) {
      if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return {};
      buf.resize(buf.size() * 2);
      continue;
    }
    buf.resize(n);
    return std::filesystem::path(buf);  // native text
  }
  return {};
}
}  // namespace

// TerminateProcess rather than _exit: ExitProcess would first run every DLL's detach step (the
// Vulkan driver's among them) while other threads still hold their locks.
void end_process_now(int code) {
  std::fflush(nullptr);
  TerminateProcess(GetCurrentProcess(), UINT(code));
  std::_Exit(code);
}

std::filesystem::path executable_path() { return module_path(GetCurrentProcess()); }

bool start_new_instance() {
  const std::filesystem::path exe = executable_path();
  if (exe.empty()) return false;
  // The command line as this process got it; the new one inherits no handles.
  std::wstring cmd = GetCommandLineW();
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // Out of any job this process runs in, which may end its processes once this one has
  // ended; a job that allows no breakaway keeps it.
  if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, CREATE_BREAKAWAY_FROM_JOB, nullptr, nullptr,
                      &si, &pi) &&
      !CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

std::string parent_process_image_path() {
  const DWORD self = GetCurrentProcessId();
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return {};
  DWORD parent = 0;
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e))
    if (e.th32ProcessID == self) {
      parent = e.th32ParentProcessID;
      break;
    }
  CloseHandle(snap);
  if (!parent) return {};
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parent);
  if (!h) return {};
  const auto path = module_path(h);
  CloseHandle(h);
  return path_utf8(path);
}
}  // namespace ks::platform
